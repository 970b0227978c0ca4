// The two-column frame of the sign-in screens: the story on the left, the
// appearance buttons and the entry on the right.
import { ShieldCheck } from 'lucide-react';
import type { ReactNode } from 'react';
import { AppearanceGroup } from '@/components/AppearanceGroup';
import { Brand } from '@/components/Brand';

interface SignInLayoutProps {
  story?: ReactNode;
  theme: string;
  onTheme: (choice: string) => void;
  children: ReactNode;
}

export function SignInLayout({ story, theme, onTheme, children }: SignInLayoutProps) {
  return (
    <div className="signin-layout">
      <section className="signin-story">
        <Brand size={64} label="Quarno Inventory" />
        <div className="signin-story-body">{story ?? <DefaultStory />}</div>
        <p className="signin-brand-footer">QUARNO ORVEX</p>
      </section>
      <section className="signin-entry">
        <AppearanceGroup choice={theme} onChoose={onTheme} />
        <div className="signin-content">{children}</div>
      </section>
    </div>
  );
}

function DefaultStory() {
  return (
    <>
      <h1>
        Your inventory,
        <br />
        in good hands.
      </h1>
      <p>Manage your stock, warehouse locations and orders in one shared workspace.</p>
      <div className="signin-local">
        <ShieldCheck size={22} aria-hidden="true" />
        <div>
          <strong>Ready for offline work</strong>
          <p>Email and password sign-in works on this computer without internet. Google sign-in requires an internet connection.</p>
        </div>
      </div>
    </>
  );
}
