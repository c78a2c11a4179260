/** What a screen shows when it needs one open project and there is none. */
export function NeedsProject({ what }: { what: string }) {
  return <p className="window-note">Open a project from Projects (EPS) to see its {what}.</p>;
}
