/** The product's mark: a rounded tile with a stylised K. */
export function ProductMark({ size = 32 }: { size?: number }) {
  return (
    <svg className="product-mark" width={size} height={size} viewBox="0 0 32 32" aria-hidden="true">
      <rect width="32" height="32" rx="8" fill="var(--color-accent)" />
      <path
        d="M10 8v16M10 16.5 20.5 8M13.5 14l8 10"
        fill="none"
        stroke="var(--color-on-accent)"
        strokeWidth="3"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}
