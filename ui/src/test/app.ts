// The whole app for the tests that render it, with its frame loaded with the
// test file: the page fetches the frame lazily once the gate has drawn, and a
// test's wait for its first screen should not include the first load of the
// frame's module graph on a busy machine.
import '../frame/Frame';

export { App } from '../App';
