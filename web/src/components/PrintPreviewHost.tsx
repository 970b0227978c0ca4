// The one print preview of the workspace. The shell mounts it once; label
// sheets and order documents open in it through the preview store. The
// document runs in a sandboxed frame without scripts; printing calls the
// frame's print from this page.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useModalDialog } from '@/hooks/useModalDialog';
import { closePrintPreview, currentPreview, subscribePreview, type PreviewDocument } from '@/lib/print';

export function PrintPreviewHost() {
  const preview = useSyncExternalStore(subscribePreview, currentPreview);
  return preview ? <PrintPreview key={preview.id} preview={preview} /> : null;
}

function PrintPreview({ preview }: { preview: PreviewDocument }) {
  const { dialog, dismiss } = useModalDialog(true, { onDismiss: closePrintPreview });
  const frame = useRef<HTMLIFrameElement>(null);
  const [loaded, setLoaded] = useState(false);
  const closeButton = useRef<HTMLButtonElement>(null);

  useEffect(() => closeButton.current?.focus(), []);

  const print = () => frame.current?.contentWindow?.print();

  return (
    <dialog
      ref={dialog}
      className="print-preview"
      aria-label={preview.title}
      {...dismiss}
    >
      <div className="print-preview-bar">
        <button ref={closeButton} type="button" className="button secondary" onClick={closePrintPreview}>
          Close
        </button>
        <button type="button" className="button primary" disabled={!loaded} onClick={print}>
          Print / Save PDF
        </button>
      </div>
      <iframe
        ref={frame}
        title={preview.title}
        srcDoc={preview.html}
        sandbox="allow-same-origin allow-modals"
        onLoad={() => setLoaded(true)}
      />
    </dialog>
  );
}
