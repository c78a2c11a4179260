// The screens by window key. Each subsystem adds its windows here; a key
// without a screen shows the frame's "arrives in a later update" text.
import type { ComponentType } from 'react';
import { BillsWindow } from './bills/BillsWindow';
import { BoqWindow } from './boq/BoqWindow';
import { CodesWindow } from './codes/CodesWindow';
import { MilestonesWindow } from './milestone_payments/MilestonesWindow';
import { EngineeringBillWindow } from './engineering_bill/EngineeringBillWindow';
import { IpcCalendarWindow } from './ipc_calendar/IpcCalendarWindow';
import { PaymentApplicationsWindow } from './payment_applications/PaymentApplicationsWindow';
import { PaymentLogWindow } from './payment_log/PaymentLogWindow';
import { NoticesWindow } from './notices/NoticesWindow';
import { PsSumsWindow } from './ps_sums/PsSumsWindow';
import { ProjectsWindow } from './projects/ProjectsWindow';
import { QuotationsWindow } from './quotations/QuotationsWindow';
import { RegistersWindow } from './registers/RegistersWindow';
import { RoleChecklist } from './role_checklist/RoleChecklist';
import { ScheduleImportWindow } from './schedule_import/ScheduleImportWindow';
import { SubcontractorsWindow } from './subcontractors/SubcontractorsWindow';
import { UserGuide } from './user_guide/UserGuide';
import { UsersWindow } from './users/UsersWindow';
import { VariationsWindow } from './variations/VariationsWindow';
import { ValuationBasisWindow } from './valuation_basis/ValuationBasisWindow';
import { MeasurementWindow } from './measurement/MeasurementWindow';
import { AttendanceWindow } from './attendance/AttendanceWindow';
import { ExpensesWindow } from './expenses/ExpensesWindow';
import { BoqPricingWindow } from './boq_pricing/BoqPricingWindow';
import { RateAnalysisWindow } from './rate_analysis/RateAnalysisWindow';
import { TenderWindow } from './tender/TenderWindow';
import { TimeDistributionWindow } from './time_distribution/TimeDistributionWindow';
import { CashFlowWindow } from './cash_flow/CashFlowWindow';
import { CurvesWindow } from './curves/CurvesWindow';
import { HealthCheckWindow } from './health_check/HealthCheckWindow';
import { CvrWindow } from './cvr/CvrWindow';
import { CostReportWindow } from './cost_report/CostReportWindow';
import { ThresholdsWindow } from './thresholds/ThresholdsWindow';
import { ReportsWindow } from './reports/ReportsWindow';
import { DashboardWindow } from './dashboard/DashboardWindow';
import { CommercialAuditWindow } from './commercial_audit/CommercialAuditWindow';
import { OpenProjectsWindow } from './open_projects/OpenProjectsWindow';
import { QsCalendarWindow } from './qs_calendar/QsCalendarWindow';
import { AskAiWindow } from './ask_ai/AskAiWindow';
import { TakeoverWindow } from './takeover/TakeoverWindow';
import { ProjectFromDocumentsWindow } from './project_from_documents/ProjectFromDocumentsWindow';

export const screens: Record<string, ComponentType | undefined> = {
  projects: ProjectsWindow,
  boq: BoqWindow,
  bills: BillsWindow,
  users: UsersWindow,
  role_checklist: RoleChecklist,
  user_guide: UserGuide,
  payment_applications: PaymentApplicationsWindow,
  ipc_calendar: IpcCalendarWindow,
  payment_log: PaymentLogWindow,
  valuation_basis: ValuationBasisWindow,
  registers: RegistersWindow,
  notices: NoticesWindow,
  codes: CodesWindow,
  quotations: QuotationsWindow,
  variations: VariationsWindow,
  ps_sums: PsSumsWindow,
  milestone_payments: MilestonesWindow,
  engineering_bill: EngineeringBillWindow,
  schedule_import: ScheduleImportWindow,
  subcontractors: SubcontractorsWindow,
  measurement: MeasurementWindow,
  attendance: AttendanceWindow,
  expenses: ExpensesWindow,
  boq_pricing: BoqPricingWindow,
  rate_analysis: RateAnalysisWindow,
  tender: TenderWindow,
  time_distribution: TimeDistributionWindow,
  cash_flow: CashFlowWindow,
  curves: CurvesWindow,
  health_check: HealthCheckWindow,
  cvr: CvrWindow,
  cost_report: CostReportWindow,
  thresholds: ThresholdsWindow,
  reports: ReportsWindow,
  dashboard: DashboardWindow,
  commercial_audit: CommercialAuditWindow,
  open_projects: OpenProjectsWindow,
  qs_calendar: QsCalendarWindow,
  ask_ai: AskAiWindow,
  project_from_documents: ProjectFromDocumentsWindow,
  takeover: TakeoverWindow,
};
