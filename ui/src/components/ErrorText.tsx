/** The one way a failure is shown: the text in the error style, announced. */
export function ErrorText({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p className="form-error" role="alert">
      {text}
    </p>
  );
}
