// The page builds to one module script, the scripts of the snapshot worker
// and of its relay fetcher, and one style sheet under "/assets/", with
// nothing inline: the desktop program's content security policy allows
// only scripts from its own origin.
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

const relay = `http://127.0.0.1:${process.env.RELAY_PORT ?? '1421'}`;

export default defineConfig({
  plugins: [react()],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: { inlineDynamicImports: true, assetFileNames: 'assets/index-[hash][extname]' },
    },
  },
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
    cors: false,
    // The relay checks Host and Origin against its own address, and its
    // cookie: a browser cookie of 127.0.0.1 goes to every port, so the one
    // the relay gave at its printed address comes along and is passed on.
    proxy: {
      '/api': {
        target: relay,
        changeOrigin: true,
        configure: (proxy) => {
          proxy.on('proxyReq', (request) => request.setHeader('Origin', relay));
        },
      },
    },
  },
  test: { include: ['src/**/*.test.ts'], environment: 'node' },
});
