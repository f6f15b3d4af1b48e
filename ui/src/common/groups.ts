import type { GroupId } from '../records/types';

export interface Group {
  id: GroupId;
  name: string;
  colour: string;
  key: number | null; // the number key that moves a track into the group on Arrange
}

// In the order every list of groups shows them.
export const GROUPS: readonly Group[] = [
  { id: 'drums', name: 'Drums', colour: '#FF5A5F', key: 1 },
  { id: 'bass', name: 'Bass', colour: '#FF9F43', key: 2 },
  { id: 'guitars', name: 'Guitars', colour: '#FFD166', key: 3 },
  { id: 'keys', name: 'Keys', colour: '#7BD389', key: 4 },
  { id: 'synths', name: 'Synths', colour: '#2EC4B6', key: 5 },
  { id: 'stringsBrass', name: 'Strings and Brass', colour: '#4D96FF', key: 6 },
  { id: 'vocals', name: 'Vocals', colour: '#9B6BFF', key: 7 },
  { id: 'fx', name: 'FX', colour: '#C49A6C', key: 8 },
  { id: 'reference', name: 'Reference or Mix', colour: '#8A8F98', key: null },
  { id: 'unknown', name: 'Unknown', colour: '#5B6270', key: null },
];

const byId = new Map<string, Group>(GROUPS.map((group) => [group.id, group]));
const UNKNOWN = byId.get('unknown') as Group;

// A group id read from stored data: the two vocal ids of earlier builds are one group now, and anything else
// that isn't a group is Unknown.
export function normaliseGroup(id: unknown): GroupId {
  if (id === 'leadVocal' || id === 'backingVocals') return 'vocals';
  if (typeof id === 'string' && byId.has(id)) return id as GroupId;
  return 'unknown';
}

export function groupOf(id: string): Group {
  return byId.get(id) ?? UNKNOWN;
}

export function groupByKey(key: number): Group | undefined {
  return GROUPS.find((group) => group.key === key);
}
