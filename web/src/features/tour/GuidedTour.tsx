// The guided tour card: one step of the daily work at a time.
import type { WorkspacePageName } from '@/lib/pages';

export interface GuidedTourProps {
  owner: boolean;
  onNavigate: (page: WorkspacePageName) => void;
  onClose: () => void;
}

export function GuidedTour(_props: GuidedTourProps) {
  return null;
}
