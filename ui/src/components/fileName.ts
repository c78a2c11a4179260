// The part of a proposed file name made from a title, a code or a number.

/**
 * The text as a file name may hold it: the characters no file name takes
 * (/ \ : * ? " < > | and control characters) dropped, each run of blanks one
 * space, no blank or dot at either end. "&", dots and brackets stay.
 */
export function fileNamePart(text: string): string {
  return text
    // eslint-disable-next-line no-control-regex -- control characters are what is dropped
    .replace(/[/\\:*?"<>|\u0000-\u001f\u007f]+/g, ' ')
    .replace(/\s+/g, ' ')
    .replace(/^[\s.]+|[\s.]+$/g, '');
}
