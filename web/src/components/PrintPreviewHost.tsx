// The one print preview of the workspace. The shell mounts it once; label
// sheets and order documents open in it through the preview store. The
// document runs in a sandboxed frame without scripts; printing calls the
// frame's print from this page.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useModalDialog } from '@/hooks/useModalDialog';
import { closePrintPreview, currentPreview, drawParts, subscribePreview, type PreviewDocument } from '@/lib/print';

export function PrintPreviewHost() {
  const preview = useSyncExternalStore(subscribePreview, currentPreview);
  return preview ? <PrintPreview key={preview.id} preview={preview} /> : null;
}

function PrintPreview({ preview }: { preview: PreviewDocument }) {
  const { dialog, dismiss } = useModalDialog(true, { onDismiss: closePrintPreview });
  const frame = useRef<HTMLIFrameElement>(null);
  const [ready, setReady] = useState(false);
  const closeButton = useRef<HTMLButtonElement>(null);
  const closed = useRef(false);

  useEffect(() => closeButton.current?.focus(), []);
  useEffect(() => {
    closed.current = false;
    return () => {
      closed.current = true;
    };
  }, []);

  // A key pressed in the document never reaches this page, and WebKitGTK
  // runs no listener at all on a frame sandboxed without scripts, this
  // page's included. So the frame never keeps the keyboard: when a click or
  // Tab takes the focus into it, the focus comes back to "Close", where
  // Escape closes the preview as the dialog's own cancel. A turn later, as
  // WebKitGTK finishes moving the focus into the frame after this page's
  // blur.
  useEffect(() => {
    let turn = 0;
    const leaveFrame = () => {
      turn = window.setTimeout(() => {
        if (document.activeElement === frame.current) closeButton.current?.focus();
      });
    };
    window.addEventListener('blur', leaveFrame);
    return () => {
      window.removeEventListener('blur', leaveFrame);
      window.clearTimeout(turn);
    };
  }, []);

  const loaded = () => {
    const sheet = frame.current?.contentDocument;
    if (!preview.parts || !sheet) {
      setReady(true);
      return;
    }
    void drawParts(sheet, preview.parts, () => closed.current).then((done) => done && setReady(true));
  };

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
        <button type="button" className="button primary" disabled={!ready} onClick={print}>
          Print / Save PDF
        </button>
      </div>
      <iframe
        ref={frame}
        title={preview.title}
        srcDoc={preview.html}
        sandbox="allow-same-origin allow-modals"
        onLoad={loaded}
      />
    </dialog>
  );
}
