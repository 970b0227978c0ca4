// The workspace toast: one confirmation at a time, cleared 4,000 ms after
// its text last changed. Setting the text it already shows changes nothing,
// so the time is not restarted.
import { useEffect, useState } from 'react';

export const TOAST_MS = 4_000;

export function useToast(): [string, (text: string) => void] {
  const [toast, setToast] = useState('');
  useEffect(() => {
    if (toast === '') return;
    const timer = window.setTimeout(() => setToast(''), TOAST_MS);
    return () => window.clearTimeout(timer);
  }, [toast]);
  return [toast, setToast];
}
