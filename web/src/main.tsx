import { createRoot } from 'react-dom/client';
import { App } from '@/app/App';
import { darkSchemeQuery, effectiveTheme, readStoredThemeText } from '@/lib/preferences';
import '@/styles/index.css';

// The stored palette from the first frame on, so the start-up view does not
// flash light before the sign-in screen or the workspace applies it.
document.body.setAttribute('data-theme', effectiveTheme(readStoredThemeText(), darkSchemeQuery?.matches ?? false));

const root = document.getElementById('root');
if (root) createRoot(root).render(<App />);
