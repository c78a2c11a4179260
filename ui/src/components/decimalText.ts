// Decimal numbers as the core sends them: text. They are shown, compared and
// summed from their digits, never through floating point, so that what the
// screen shows is exactly what is stored.

interface Digits {
  negative: boolean;
  /** Integer digits without leading zeros ("" for zero). */
  int: string;
  /** Fraction digits without trailing zeros ("" for none). */
  frac: string;
}

const LOOSE = /^(-?)(\d*)(?:\.(\d*))?$/;

/** The text trimmed (empty is 0) as sign and digits; any other form counts as 0. */
function digitsOf(text: string): Digits {
  const m = LOOSE.exec(text.trim());
  if (!m) return { negative: false, int: '', frac: '' };
  return { negative: m[1] === '-', int: m[2].replace(/^0+/, ''), frac: (m[3] ?? '').replace(/0+$/, '') };
}

function compareMagnitude(a: Digits, b: Digits): number {
  if (a.int.length !== b.int.length) return a.int.length < b.int.length ? -1 : 1;
  if (a.int !== b.int) return a.int < b.int ? -1 : 1;
  const width = Math.max(a.frac.length, b.frac.length);
  const fa = a.frac.padEnd(width, '0');
  const fb = b.frac.padEnd(width, '0');
  return fa === fb ? 0 : fa < fb ? -1 : 1;
}

/** Compares two decimal texts exactly: -1, 0 or 1. Zeros are equal whatever their signs. */
export function compareDecimal(a: string, b: string): number {
  const x = digitsOf(a);
  const y = digitsOf(b);
  const xZero = x.int === '' && x.frac === '';
  const yZero = y.int === '' && y.frac === '';
  const xNeg = x.negative && !xZero;
  const yNeg = y.negative && !yZero;
  if (xNeg !== yNeg) return xNeg ? -1 : 1;
  const m = compareMagnitude(x, y);
  return xNeg ? -m : m;
}

const STRICT_NUMBER = /^-?\d*\.?\d+$/;

/** A plain decimal as a filter rule takes it: an optional minus, digits, an optional point. */
export function isRuleNumber(text: string): boolean {
  return STRICT_NUMBER.test(text);
}

function centsOf(text: string): bigint {
  const m = LOOSE.exec(text.trim());
  if (!m) return 0n;
  const cents = BigInt((m[2] || '0') + (m[3] ?? '').padEnd(2, '0').slice(0, 2));
  return m[1] === '-' ? -cents : cents;
}

/** Money text of a count of cents: a minus when negative, two decimals. */
export function centsText(cents: bigint): string {
  const negative = cents < 0n;
  const digits = (negative ? -cents : cents).toString().padStart(3, '0');
  return `${negative ? '-' : ''}${digits.slice(0, -2)}.${digits.slice(-2)}`;
}

/** Sums money texts in exact cents (further decimals are cut); the sum with two decimals. */
export function addMoney(texts: Iterable<string>): string {
  let sum = 0n;
  for (const t of texts) sum += centsOf(t);
  return centsText(sum);
}

/** Cents of a money text, for callers that sum many values themselves. */
export function moneyCents(text: string): bigint {
  return centsOf(text);
}

const SHOWN_NUMBER = /^(-?)(\d+)(?:\.(\d+))?$/;

function groupThousands(int: string): string {
  return int.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

/**
 * Money for display: "," between groups of three integer digits and the
 * fraction padded or cut (never rounded) to `decimals` places; no minus for a
 * zero. A text that is not a plain decimal is shown as it is.
 */
export function formatMoney(text: string | null | undefined, decimals = 2): string {
  if (text === null || text === undefined) return '';
  const m = SHOWN_NUMBER.exec(text.trim());
  if (!m) return text;
  const [, sign, int, frac = ''] = m;
  const zero = /^0+$/.test(int) && /^0*$/.test(frac);
  const fraction = decimals > 0 ? `.${frac.padEnd(decimals, '0').slice(0, decimals)}` : '';
  return `${sign && !zero ? '-' : ''}${groupThousands(int)}${fraction}`;
}

/**
 * Quantities (and percentages) for display, on every grid alike: grouped
 * thousands, the fraction as far as it has digits (no trailing zeros).
 */
export function formatNumber(text: string | null | undefined): string {
  if (text === null || text === undefined) return '';
  const m = SHOWN_NUMBER.exec(text.trim());
  if (!m) return text;
  const [, sign, int, rawFrac = ''] = m;
  const frac = rawFrac.replace(/0+$/, '');
  return `${sign}${groupThousands(int)}${frac ? `.${frac}` : ''}`;
}

/**
 * Rates for display, on every grid alike: grouped thousands and at least two
 * decimals, more when the rate has them ("1,250,000.50", "600.00", "12.345").
 */
export function formatRate(text: string | null | undefined): string {
  if (text === null || text === undefined) return '';
  const m = SHOWN_NUMBER.exec(text.trim());
  if (!m) return text;
  const [, sign, int, rawFrac = ''] = m;
  const frac = rawFrac.replace(/0+$/, '').padEnd(2, '0');
  const zero = /^0+$/.test(int) && /^0*$/.test(frac);
  return `${sign && !zero ? '-' : ''}${groupThousands(int)}.${frac}`;
}

export type FigureKind = 'quantity' | 'rate' | 'money';

/** A figure of its kind as every grid shows it. */
export function formatFigure(kind: FigureKind, text: string | null | undefined): string {
  return kind === 'money' ? formatMoney(text) : kind === 'rate' ? formatRate(text) : formatNumber(text);
}

/**
 * a − b for quantity texts, exactly: as many decimals as the longer of the two,
 * then trailing zeros removed ("12.5" − "2.25" is "10.25", "3" − "3.0" is "0").
 * A text that is not a plain decimal counts as 0.
 */
export function subtractDecimal(a: string, b: string): string {
  const x = digitsOf(a);
  const y = digitsOf(b);
  const places = Math.max(x.frac.length, y.frac.length);
  const scaled = (d: Digits) => {
    const n = BigInt((d.int || '0') + d.frac.padEnd(places, '0'));
    return d.negative ? -n : n;
  };
  const diff = scaled(x) - scaled(y);
  const negative = diff < 0n;
  const digits = (negative ? -diff : diff).toString().padStart(places + 1, '0');
  const int = digits.slice(0, digits.length - places);
  const frac = digits.slice(digits.length - places).replace(/0+$/, '');
  return `${negative ? '-' : ''}${int}${frac ? `.${frac}` : ''}`;
}

/**
 * The CSS width of an input that shows the longest of `texts` whole (at least
 * `least` characters): a digit's width per character, one to spare, and the
 * input's padding and border. Figures shown in it use tabular digits.
 */
export function figureInputWidth(texts: Iterable<string>, least = 6): string {
  let longest = least;
  for (const text of texts) longest = Math.max(longest, text.length);
  return `calc(${longest + 1}ch + 2 * var(--space-2) + 2px)`;
}
