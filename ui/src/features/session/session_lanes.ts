// The session's tracks as the screens that show or write them draw them: worked out again only when the files, the
// review, the clean choices, the decisions or the session mix change.

import { useMemo } from 'preact/hooks';
import { filesOf, setAsideIds } from '../../app/derive';
import type { PageState } from '../../app/state';
import type { SessionMix } from '../../records/types';
import { allLanes, pageLanes, type Lane, type LaneGroup } from './arrange';

export function useSessionLanes(page: PageState, mix: SessionMix | null): { groups: LaneGroup[]; lanes: Lane[] } {
  const groups = useMemo(() => pageLanes(page, mix), [page.assets, page.arrival, page.review, page.clean, page.decisions, mix]);
  const lanes = useMemo(() => allLanes(groups), [groups]);
  return { groups, lanes };
}

// The ids of the files the clean choices set aside.
export function useSetAside(page: PageState): string[] {
  return useMemo(() => [...setAsideIds(filesOf(page), page.review, page.clean)], [page.assets, page.arrival, page.review, page.clean]);
}
