import { useEffect, useRef } from 'react';
import { testHooks } from '../api/testHooks';

/** 15 minutes without input lock the session. */
export const IDLE_LIMIT_MS = 900_000;
/** How often the watch looks at the clock. */
export const IDLE_TICK_MS = 15_000;

const ACTIVITY = ['mousemove', 'mousedown', 'keydown', 'wheel', 'touchstart'] as const;

/**
 * Calls `onIdle` once when no mouse, key, wheel or touch input has reached the
 * window for the idle limit, checked every tick. The activity clock starts
 * afresh whenever the watch becomes active.
 */
export function useIdleWatch(active: boolean, onIdle: () => void) {
  const callback = useRef(onIdle);
  callback.current = onIdle;

  useEffect(() => {
    if (!active) return;
    const tick = testHooks()?.idleTickMs ?? IDLE_TICK_MS;
    let last = Date.now();
    const touch = () => {
      last = Date.now();
    };
    for (const name of ACTIVITY) window.addEventListener(name, touch, { passive: true, capture: true });
    const timer = window.setInterval(() => {
      const limit = testHooks()?.idleMs ?? IDLE_LIMIT_MS;
      if (Date.now() - last >= limit) {
        window.clearInterval(timer);
        callback.current();
      }
    }, tick);
    return () => {
      window.clearInterval(timer);
      for (const name of ACTIVITY) window.removeEventListener(name, touch, { capture: true });
    };
  }, [active]);
}
