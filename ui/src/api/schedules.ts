// The schedules of a project and their mapping to bills, as the core sends them.
export type {
  BillMap,
  JobProgress,
  MapOption,
  MappingView,
  ScheduleCodeType,
  ScheduleRow,
} from './generated/types';
