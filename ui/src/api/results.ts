// The result and record-argument types of the commands the page reads. The
// generated client takes the command list from the core's table; this map only
// gives its methods their types (a command missing here answers `unknown`).
import type {
  Access,
  AppInfo,
  ModuleCatalogue,
  RoleRow,
  Session,
  UserInput,
  UserRow,
  WorkspaceInfo,
  WorkspaceStatus,
} from './types';
import type { EpsNode, EpsTree, ProjectDefaults, ProjectInput, ProjectMember, ProjectSummary, Terms } from './projects';
import type { KvxInfo, MergeReport } from './projectFiles';
import type { Notice, NoticeTemplate, RegisterRowInput, RegisterView } from './registers';
import type {
  Baseline,
  BaselineDiff,
  BillInput,
  BoqPatch,
  BoqView,
  CellEdit,
  CodeType,
  FindReplace,
  ImportRow,
  Layout,
  NewItem,
  ReplaceResult,
  Resource,
  SavedFilter,
  Udf,
} from './boq';
import type { Instruction, Milestone, SumRow, VariationDetail, VariationHeader, VariationRow, VoLineInput } from './change';
import type { DeliverableRow, EngView, StageRow } from './engineering';
import type { BillMap, MappingView, ScheduleRow } from './schedules';
import type { CashFlowView, DistTarget, DistView, EvView, HealthView } from './curves';
import type { PackageInput, PackageRow, PackageView, PriceEdit, QuoteLine, SupplierInput } from './quotes';
import type { AnalysisDetail, AnalysisLine, AnalysisRow, Productivity, TenderView } from './pricing';
import type { AttendanceEdit, AttendanceMonth, CostCategory, ExpenseRow, ImportCount, Ir, Position, Sheet, StaffMember } from './site';
import type { CostGroup, CostReportView, CvrView, IssueRow, IssueStatus, ThresholdsDto } from './control';
import type { PageSetup, ReportDef, ReportDoc, ReportParams } from './reports';
import type { BasisRow, DraftUpdate, Hist, Payment, PeriodDetail, PeriodValues, PeriodsView, QtyEdit } from './periods';

export interface CommandResults {
  list_reports: ReportDef[];
  build_report: ReportDoc;
  get_page_setup: PageSetup;
  save_page_setup: null;
  start_report_export: string;
  get_eng: EngView;
  save_eng_settings: null;
  apply_stage_template: null;
  save_stage: number;
  delete_stage: null;
  save_deliverable: number;
  delete_deliverable: null;
  build_eng_bill: null;
  import_fee_schedule: number;
  start_xer_import: string;
  list_schedules: ScheduleRow[];
  set_schedule_baseline: number;
  delete_schedule: number;
  get_schedule_mapping: MappingView;
  save_schedule_mapping: null;
  curves_from_schedule: number;
  get_distribution: DistView;
  set_distribution: null;
  apply_distribution_shape: null;
  clear_distribution: null;
  get_cash_flow: CashFlowView;
  get_earned_value: EvView;
  store_period_performance: null;
  schedule_health_check: HealthView;
  list_register: RegisterView;
  new_register_ref: string;
  save_register_row: number;
  delete_register_row: null;
  set_price_weights: number;
  export_register: null;
  list_notice_templates: NoticeTemplate[];
  save_notice_template: number;
  delete_notice_template: null;
  list_notices: Notice[];
  draft_notice: Notice;
  save_notice: number;
  delete_notice: null;
  export_notice_letter: null;
  app_info: AppInfo;
  list_modules: ModuleCatalogue;
  export_diagnostics: null;
  take_opened_file: string | null;
  workspace_status: WorkspaceStatus;
  open_workspace: WorkspaceInfo;
  create_workspace: WorkspaceInfo;
  close_workspace: null;
  project_version_of: number;
  setup_first_admin: Session;
  login: Session;
  logout: null;
  lock_session: null;
  unlock_session: Session;
  current_session: Session | null;
  change_password: null;
  get_user_settings: Record<string, string>;
  set_user_setting: null;
  list_users: UserRow[];
  create_user: number;
  update_user: null;
  reset_user_password: null;
  user_directory: UserRow[];
  list_roles: RoleRow[];
  set_role_access: null;
  get_eps_tree: EpsTree;
  add_eps_node: EpsNode;
  rename_eps_node: null;
  move_eps_node: null;
  delete_eps_node: null;
  get_project: ProjectSummary;
  create_project: ProjectSummary;
  update_project: ProjectSummary;
  delete_project: null;
  copy_project: ProjectSummary;
  export_kvx: null;
  read_kvx_info: KvxInfo;
  import_kvx_new: MergeReport;
  merge_kvx: MergeReport;
  list_project_members: ProjectMember[];
  set_project_members: null;
  get_project_defaults: ProjectDefaults;
  save_project_defaults: null;
  get_terms: Terms;
  update_terms: number;
  load_boq: BoqView;
  create_bill: BoqView;
  update_bill: BoqView;
  delete_bill: BoqView;
  move_bill: BoqView;
  renumber_bill: BoqView;
  add_boq_item: BoqView;
  delete_boq_items: BoqView;
  move_boq_item: BoqView;
  indent_boq_item: BoqView;
  move_boq_items_to_bill: BoqView;
  append_boq_rows: BoqView;
  edit_boq_cells: BoqPatch;
  undo_boq: BoqPatch;
  find_replace_boq: ReplaceResult;
  list_periods: PeriodsView;
  get_period: PeriodDetail;
  start_next_period: number;
  set_period_quantities: number;
  set_period_values: number;
  transition_period: number;
  delete_period: null;
  add_history_period: number;
  list_payments: Payment[];
  add_payment: null;
  delete_payment: null;
  basis_summary: BasisRow[];
  apply_time_related: number;
  update_draft: DraftUpdate;
  export_ipc_excel: null;
  export_calendar_excel: null;
  list_code_types: CodeType[];
  add_code_type: number;
  delete_code_type: null;
  add_code_value: number;
  delete_code_value: null;
  list_udfs: Udf[];
  add_udf: number;
  delete_udf: null;
  list_resources: Resource[];
  add_resource: number;
  delete_resource: null;
  list_baselines: Baseline[];
  create_baseline: number;
  set_contract_baseline: null;
  delete_baseline: null;
  compare_baseline: BaselineDiff[];
  list_layouts: Layout[];
  save_layout: number;
  delete_layout: null;
  list_filters: SavedFilter[];
  save_filter: number;
  list_variations: VariationRow[];
  get_variation: VariationDetail;
  save_variation: number;
  save_vo_line: number;
  delete_vo_line: null;
  transition_vo: null;
  export_vo_register: null;
  list_sums: SumRow[];
  list_instructions: Instruction[];
  save_instruction: number;
  delete_instruction: null;
  list_milestones: Milestone[];
  save_milestone: number;
  delete_milestone: null;
  claim_milestone: null;
  list_quote_packages: PackageRow[];
  get_quote_package: PackageView;
  save_quote_package: number;
  delete_quote_package: null;
  add_quote_items: number;
  save_quote_line: number;
  delete_quote_line: null;
  save_quote_supplier: number;
  delete_quote_supplier: null;
  set_quote_prices: null;
  adopt_quotes: number;
  list_irs: Ir[];
  save_ir: number;
  delete_ir: null;
  import_irs: ImportCount;
  list_sheets: Sheet[];
  save_sheet: number;
  delete_sheet: null;
  attendance_month: AttendanceMonth;
  save_position: number;
  save_staff: number;
  delete_staff: null;
  set_attendance: null;
  list_expenses: ExpenseRow[];
  cost_categories: CostCategory[];
  save_expense: number;
  delete_expense: null;
  list_rate_analyses: AnalysisRow[];
  get_rate_analysis: AnalysisDetail;
  new_rate_analysis: number;
  save_rate_analysis: null;
  save_rate_analysis_line: number;
  delete_rate_analysis_line: null;
  delete_rate_analysis: null;
  adopt_rate_analysis: null;
  get_tender: TenderView;
  save_tender: null;
  save_tender_markup: null;
  export_adjudication: null;
  list_productivity: Productivity[];
  save_productivity: number;
  delete_productivity: null;
  get_cvr: CvrView;
  get_cost_report: CostReportView;
  get_thresholds: ThresholdsDto;
  set_thresholds: null;
  list_issues: IssueRow[];
  update_issue: null;
  refresh_issues: number;
}

/** Record and enumeration arguments, by command and key. */
export interface CommandArgs {
  save_stage: { stage: StageRow };
  save_deliverable: { deliverable: DeliverableRow };
  create_user: { input: UserInput };
  update_user: { input: UserInput };
  set_role_access: { access: Access };
  create_project: { input: ProjectInput };
  update_project: { input: ProjectInput };
  set_project_members: { userIds: number[] };
  save_project_defaults: { defaults: ProjectDefaults };
  update_terms: { terms: Terms };
  create_bill: { bill: BillInput };
  update_bill: { bill: BillInput };
  add_boq_item: { item: NewItem };
  delete_boq_items: { ids: number[] };
  move_boq_items_to_bill: { ids: number[] };
  append_boq_rows: { rows: ImportRow[] };
  edit_boq_cells: { edits: CellEdit[] };
  find_replace_boq: { request: FindReplace };
  set_period_quantities: { edits: QtyEdit[] };
  set_period_values: { values: PeriodValues };
  add_history_period: { hist: Hist };
  save_register_row: { row: RegisterRowInput };
  set_price_weights: { weights: [string, string, string, string] };
  save_notice_template: { template: NoticeTemplate };
  save_notice: { notice: Notice };
  add_udf: { options: string[] };
  save_layout: { layout: Layout };
  save_filter: { filter: SavedFilter };
  save_variation: { header: VariationHeader };
  save_vo_line: { line: VoLineInput };
  transition_vo: { action: 'submit' | 'withdraw' | 'approve' | 'reject' | 'reopen' | 'delete' };
  save_instruction: { instruction: Instruction };
  save_milestone: { milestone: Milestone };
  claim_milestone: { which: 'sub' | 'appr' };
  save_schedule_mapping: { map: BillMap[] };
  set_distribution: { target: DistTarget; pct: [string, string][] };
  apply_distribution_shape: { target: DistTarget; shape: 's' | 'linear' | 'front' | 'back' };
  clear_distribution: { target: DistTarget };
  save_quote_package: { input: PackageInput };
  add_quote_items: { itemIds: number[] };
  save_quote_line: { line: QuoteLine };
  save_quote_supplier: { supplier: SupplierInput };
  set_quote_prices: { edits: PriceEdit[] };
  save_ir: { ir: Ir };
  save_sheet: { sheet: Sheet };
  save_position: { position: Position };
  save_staff: { staff: StaffMember };
  set_attendance: { edits: AttendanceEdit[] };
  save_expense: { expense: ExpenseRow };
  save_rate_analysis_line: { line: AnalysisLine };
  save_productivity: { entry: Productivity };
  get_cost_report: { group: CostGroup };
  set_thresholds: { thresholds: ThresholdsDto };
  update_issue: { status: IssueStatus };
  build_report: { params: ReportParams };
  save_page_setup: { setup: PageSetup };
  start_report_export: { params: ReportParams };
}

export type ResultOf<C extends string> = C extends keyof CommandResults ? CommandResults[C] : unknown;

export type ArgOf<C extends string, K extends string, Fallback> = C extends keyof CommandArgs
  ? K extends keyof CommandArgs[C]
    ? CommandArgs[C][K]
    : Fallback
  : Fallback;
