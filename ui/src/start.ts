// The start script: a few hundred bytes that the page runs before its own
// script has arrived, so that the first calls travel beside that download.
import { startCalls } from './api/started';

startCalls(window);
