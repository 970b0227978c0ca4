// The logo with the word-mark, as the screens before the workspace show it.
export function Brand({ size, className = 'brand', label }: { size: number; className?: string; label: string }) {
  return (
    <a className={className} href="#" aria-label={label} onClick={(event) => event.preventDefault()}>
      <img src="/resources/MainLogo.svg" width={size} height={size} alt="" />
      <span className="brand-wordmark">
        <span className="quarno-wordmark" aria-hidden="true" />
        <span className="brand-sub">ORVEX</span>
      </span>
    </a>
  );
}
