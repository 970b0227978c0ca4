// The product search box above every page: typing goes to the catalogue,
// and Ctrl+K (Cmd+K) puts the caret in it from anywhere.
import { Search } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { useWorkspace } from '@/hooks/useWorkspace';
import { isSearchShortcut } from './search';

export function ProductSearchBox() {
  const { search, changeSearch } = useWorkspace();
  const searchBox = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isSearchShortcut(event)) return;
      event.preventDefault();
      searchBox.current?.focus();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <label className="search">
      <Search size={14} aria-hidden="true" />
      <input
        ref={searchBox}
        type="search"
        aria-label="Search products"
        placeholder="Search or scan barcode"
        value={search}
        onChange={(event) => changeSearch(event.target.value)}
      />
      <kbd>Ctrl K</kbd>
    </label>
  );
}
