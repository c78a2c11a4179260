import { invoke } from './bridge';
import type { AppInfo, ModuleCatalogue } from './types';

/** The version of the application and of its SQLite library. */
export const appInfo = () => invoke<AppInfo>('app_info');

/** The eight stages and 41 windows of the navigator. */
export const listModules = () => invoke<ModuleCatalogue>('list_modules');
