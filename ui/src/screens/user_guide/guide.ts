// The built-in guide. A paragraph that starts with "- " is a bullet item.
export interface GuideSection {
  title: string;
  paragraphs: string[];
}

export const GUIDE: GuideSection[] = [
  {
    title: 'Workflow — the eight stages',
    paragraphs: [
      'Korvata follows a project from tender to final account in eight stages. The module bar on the left lists the windows of each stage; the menus lead to the same windows.',
      '- 1 · Set up: Projects (EPS), project from documents, take-over of a running project, codes, resources and baselines.',
      '- 2 · Pre-contract: tender estimate and adjudication, rate analysis, quotation comparison, BOQ pricing and the rate AI.',
      '- 3 · Contract & budget: the BOQ workspace, bills / CBS, time distribution, cash flow and the consolidated view of open projects.',
      '- 4 · Measure progress: measurement sheets and inspection requests, manpower attendance, expenses.',
      '- 5 · Value & certify: valuation basis and milestones, the IPA / IPC calendar, the project calendar and QS tasks, payment applications, milestone payments, the engineering services bill, PS sums, the payment log and subcontractors.',
      '- 6 · Change & claims: variations, contractual notices and the commercial registers.',
      '- 7 · Control & analyse: the cost dashboard, CVR, health check and forensics, the commercial audit, curves and earned value, the cost report, thresholds and issues, and reports.',
      '- 8 · Assist & admin: Ask AI, users and access profiles, the role task checklist, this guide and the schedule import.',
    ],
  },
  {
    title: '1 · Set up a workspace and projects',
    paragraphs: [
      'A workspace is one file (".kvxdb") that holds every project of your company. It is created from the start screen, where the Administrator is set up and signs in. The Administrator adds the other users in Admin → Users and access profiles.',
      'Projects sit in the enterprise project structure (EPS), a tree of folders. Several projects can be open at once; with more than one open, the windows show them together and read-only.',
      'A new project can be built from its documents (schedule, BOQ and contract), and a running project can be taken over from an Excel template with its history.',
    ],
  },
  {
    title: '2 · Pre-contract: tender and pricing',
    paragraphs: [
      'Tender adjudication compares the tender with its markups; rate analysis builds rates from labour, plant and materials; quotation comparison sets supplier prices side by side and adopts the chosen ones.',
      'BOQ pricing fills rates from your private rate library. The optional AI assistant can suggest rates for items the library does not cover; nothing changes until you accept a suggestion.',
    ],
  },
  {
    title: '3 · Contract & budget: the BOQ',
    paragraphs: [
      'The BOQ grid holds the bills and items of the contract. An amount is quantity × rate rounded to two decimals, and every total adds the rounded amounts, so the grid agrees with the printed certificate.',
      'A BOQ is imported from Excel or PDF with a preview of what was found and what looks wrong. Exports to Excel keep live formulas.',
      '- Codes and user-defined fields classify items.',
      '- Layouts and filters keep the columns and rows you work with.',
      '- Remarks and links stay with each item.',
    ],
  },
  {
    title: '4 · Measure progress',
    paragraphs: [
      'Measurement sheets record the quantities done on site line by line; inspection requests record what was inspected and with what result. The draft payment application is updated from both.',
      'Manpower attendance and expenses feed the actual cost of the project.',
    ],
  },
  {
    title: '5 · Value & certify',
    paragraphs: [
      'Each payment application runs through draft → submitted → certified → paid. The certificate lines A to K carry the gross value, retention, advance recovery, VAT and the amount due.',
      'The IPA / IPC calendar gives the dates of each application, certificate and payment; the project calendar lists the QS tasks around them.',
      'Subcontractors are certified the same way, with a verification of their applications against certified quantities. Forensic compare shows what changed between two applications.',
    ],
  },
  {
    title: '6 · Change & claims',
    paragraphs: [
      'Variations are recorded with their lines and status and appear in the variation register. The commercial registers keep risks, claims, extensions of time and the other records of the contract.',
      'Contractual notices are drafted from templates and carry their time-bars; late ones are flagged.',
    ],
  },
  {
    title: '7 · Control & analyse',
    paragraphs: [
      'The cost dashboard shows the state of one project or all of them with its alerts; its manual inputs can be filled in a form or by an Excel workbook.',
      '- CVR, the cost report and thresholds with the issues they raise.',
      '- Curves and earned value from the schedule and the valuations.',
      '- The health check with its 14 schedule checks.',
      '- The five commercial audits.',
      '- The report library, in English or Arabic, as PDF or Excel.',
    ],
  },
  {
    title: '8 · Files, backups and sharing',
    paragraphs: [
      'Korvata copies the workspace automatically after 30 minutes of editing and when it is closed; 14 daily and 8 weekly copies are kept, and administrators restore them.',
      'A project backup is a zip of workbooks in the folders 01 to 08, together with the project file (".kvx").',
      'Project files carry a project to another workspace and merge it back: the newer change wins, and certified and paid applications are never overwritten.',
    ],
  },
  {
    title: 'The AI assistant',
    paragraphs: [
      'The AI assistant is optional and stays off until it is set up: switch it on, and give its service and key, at Tools → Ask AI → AI assistant settings (the Tools menu also opens them directly). Its key is kept in the computer’s credential store, and a dialog asks before the first request is sent.',
      'Nothing changes your data until you confirm it, and every feature of Korvata works without the assistant.',
    ],
  },
  {
    title: 'Users and access profiles',
    paragraphs: [
      'Seven access profiles are seeded in every workspace, and the Administrator can change which windows each one may read or edit. A user may hold several profiles and gets the highest level any of them grants.',
      'Users of the viewer edition have read-only access everywhere.',
      'Checks happen in the application core for every action, not only by hiding buttons.',
    ],
  },
  {
    title: 'Keyboard',
    paragraphs: [
      'Every window can be reached from the keyboard: Help → Keyboard shortcuts lists the keys, and the command line (Ctrl+K) opens any window by its alias or title.',
      '- F2 edits the selected cell.',
      '- Enter confirms, Esc cancels.',
      '- Ctrl+C / Ctrl+V copy and paste ranges in grids.',
      '- Shift+F9 refreshes the data shown.',
    ],
  },
];

/** The sections whose title and paragraphs, joined, contain the text (case disregarded); all for an empty text. */
export function searchGuide(sections: GuideSection[], text: string): GuideSection[] {
  const needle = text.trim().toLowerCase();
  if (!needle) return sections;
  return sections.filter((s) => [s.title, ...s.paragraphs].join(' ').toLowerCase().includes(needle));
}
