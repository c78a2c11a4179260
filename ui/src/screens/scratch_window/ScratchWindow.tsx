export function ScratchWindow() {
  return <p>Scratch</p>;
}
