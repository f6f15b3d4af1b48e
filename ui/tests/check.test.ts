import { describe, expect, test } from 'vitest';
import type { KeyValueStore } from '../src/app/settings';
import type { Issue } from '../src/records/types';
import {
  checkHeadline,
  dismissKey,
  factNote,
  factValue,
  findingLists,
  findingsCsv,
  findingsFileName,
  keyEditorStart,
  parseTempo,
  readConfirmed,
  standingWarnings,
  tempoEstimate,
  writeConfirmed,
  bpmText,
} from '../src/features/session/check';
import { asset, finding, review } from './fixtures';

function memoryStore(): KeyValueStore & { entries: Map<string, string> } {
  const entries = new Map<string, string>();
  return { entries, getItem: (k) => entries.get(k) ?? null, setItem: (k, v) => void entries.set(k, v), removeItem: (k) => void entries.delete(k) };
}

const issue = (code: string, severity: Issue['severity']): Issue => ({ code, message: code, severity, measured: false });

describe('findings shown', () => {
  const a = asset({ audioHash: 'h', issues: [issue('odd-length', 'info')] });
  const b = asset();
  const gone = asset();
  const loaded = review({ findings: [finding(a.id, 'warning'), finding(b.id, 'critical', 'dc'), finding(gone.id, 'critical')] });

  test('own issues then the review, sorted by severity, set-aside files left out', () => {
    const { shown } = findingLists([a, b, gone], loaded, {}, new Set([gone.id]));
    expect(shown.map((f) => `${f.severity}:${f.code}`)).toEqual(['critical:dc', 'warning:clipping', 'info:odd-length']);
    expect(checkHeadline(true, shown)).toBe('2 files need a look.');
  });

  test('a dismissal follows the audio hash to a copy and can be restored', () => {
    const copy = asset({ audioHash: 'h' });
    const clean = { [dismissKey(a, finding(a.id, 'warning'))]: { keep: 'dismiss' as const } };
    const lists = findingLists([copy], review({ findings: [finding(copy.id, 'warning')] }), clean, new Set());
    expect(lists.shown).toEqual([]);
    expect(lists.dismissed).toHaveLength(1);
    expect(findingLists([copy], review({ findings: [finding(copy.id, 'warning')] }), {}, new Set()).shown).toHaveLength(1);
  });

  test.each([
    [false, [], 'Checking files…'],
    [true, [finding('x', 'info')], 'Everything checks out.'],
    [true, [finding('x', 'warning'), finding('x', 'critical')], '1 file needs a look.'],
  ] as const)('headline %#', (reviewed, findings, text) => {
    expect(checkHeadline(reviewed, [...findings])).toBe(text);
  });
});

describe('tempo and key', () => {
  test.each([
    ['120', 120],
    ['120,5', 120.5],
    [' 99.999 ', 100],
    ['30', 30],
    ['300', 300],
    ['29.9', null],
    ['300.5', null],
    ['12a', null],
    ['', null],
  ] as const)('typed %j', (text, bpm) => {
    expect(parseTempo(text)).toBe(bpm);
  });

  const estimate = (voters: number, confidence: 'low' | 'medium' | 'high') =>
    tempoEstimate(review({ session: { tempo: { value: 124, confidence, source: 'the file names', voters, agree: 2, others: [] }, key: null, sampleRate: null, warnings: [] } }));

  test.each([
    ['confirmed wins', 128, estimate(3, 'high'), '128 BPM', 'You confirmed it: it goes into every export. '],
    ['a likely estimate', null, estimate(3, 'medium'), "124 BPM (Vorn's estimate, likely)", 'The file names · 2 of 3 files agree. '],
    ['one voter shows no agreement', null, estimate(1, 'low'), "124 BPM (Vorn's estimate, a guess)", 'The file names. '],
    ['nothing at all', null, null, 'Not found', 'Neither the names nor the sound settle it. '],
  ] as const)('%s', (_what, confirmed, est, value, note) => {
    expect(factValue(confirmed, est, bpmText)).toBe(value);
    expect(factNote(confirmed, est)).toBe(note);
  });

  test('a tonic outside the list starts the editor at C', () => {
    expect(keyEditorStart({ tonic: 'Db', mode: 'minor' }, null)).toEqual({ tonic: 'C', mode: 'minor' });
    expect(keyEditorStart(null, null)).toEqual({ tonic: 'C', mode: 'major' });
  });

  test('confirmed facts are kept per folder and cleared back to the estimate', () => {
    const store = memoryStore();
    store.setItem('vorn.confirmedSession', JSON.stringify({ '/r': { genre: 'pop' } }));
    writeConfirmed(store, '/r', { tempo: 120.5, key: { tonic: 'A', mode: 'minor' } });
    expect(readConfirmed(store, '/r')).toEqual({ tempo: 120.5, key: { tonic: 'A', mode: 'minor' } });
    expect(readConfirmed(store, '/other')).toEqual({ tempo: null, key: null });
    writeConfirmed(store, '/r', { tempo: null, key: { tonic: 'A', mode: 'minor' } });
    expect(readConfirmed(store, '/r').tempo).toBeNull();
    expect(JSON.parse(store.entries.get('vorn.confirmedSession') ?? '{}')['/r'].genre).toBe('pop');
    store.setItem('vorn.confirmedSession', 'not json');
    expect(readConfirmed(store, '/r')).toEqual({ tempo: null, key: null });
  });

  test("one folder's facts that don't read cost no other folder its facts", () => {
    const store = memoryStore();
    store.setItem('vorn.confirmedSession', JSON.stringify({ '/r': { tempo: 98 }, '/bad': 'not a record' }));
    expect(readConfirmed(store, '/r').tempo).toBe(98);
    writeConfirmed(store, '/new', { tempo: 120, key: null });
    expect(readConfirmed(store, '/r').tempo).toBe(98);
    expect(readConfirmed(store, '/new').tempo).toBe(120);
  });
});

test('the findings sheet quotes names, paths and messages', () => {
  const a = asset({ fileName: 'Lead "A".wav', relPath: 'Vox/Lead "A".wav', group: 'vocals' });
  const sheet = findingsCsv([{ ...finding(a.id, 'warning'), message: 'Clipped, 3 times', measured: false }, finding('gone', 'info', 'x')], new Map([[a.id, a]]));
  expect(sheet).toBe(
    'file,path,group,severity,kind,code,message\n' +
      '"Lead ""A"".wav","Vox/Lead ""A"".wav",vocals,warning,estimated,clipping,"Clipped, 3 times"\n' +
      '"gone","",,info,measured,x,"x in gone"\n',
  );
  // Names that begin like a formula stay text in a spreadsheet.
  const formula = asset({ fileName: '=HYPERLINK("x").wav', relPath: '@Vox/-6 dB.wav', group: 'vocals' });
  expect(findingsCsv([finding(formula.id, 'warning')], new Map([[formula.id, formula]])).split('\n')[1]).toMatch(
    /^"'=HYPERLINK\(""x""\)\.wav","'@Vox\/-6 dB\.wav",/,
  );
  expect(findingsFileName('/music/Blue Coast/')).toBe('Blue Coast findings.csv');
  expect(findingsFileName(null)).toBe('Vorn Audio findings.csv');
});

describe('warnings after a confirmation', () => {
  const tempoLine = 'The files disagree on the tempo: 3 say 120 BPM, 2 say 90 BPM. Check it and confirm the right one: it goes into every bounce.';
  const keyLine = 'The files disagree on the key: 3 say A minor, 2 say C major. Check it and confirm the right one: it goes into every bounce.';
  const disagreeing = review({ session: { tempo: null, key: null, sampleRate: 48000, warnings: [tempoLine, keyLine] } });

  test.each([
    ['nothing confirmed', { tempo: null, key: null }, [tempoLine, keyLine]],
    ['the tempo confirmed', { tempo: 120, key: null }, [keyLine]],
    ['the key confirmed', { tempo: null, key: { tonic: 'A', mode: 'minor' as const } }, [tempoLine]],
    ['both confirmed', { tempo: 90, key: { tonic: 'C', mode: 'major' as const } }, []],
  ] as const)('%s', (_what, confirmed, lines) => {
    expect(standingWarnings(disagreeing, confirmed)).toEqual(lines);
  });

  test('a review without warnings, or none at all, warns of nothing', () => {
    expect(standingWarnings(review(), { tempo: 120, key: null })).toEqual([]);
    expect(standingWarnings(null, { tempo: null, key: null })).toEqual([]);
  });
});
