// The links beside the jobs that open something other than a folder: a client's zip or a DAWproject, and the
// sample project. The demo has neither, so it shows none.

import { isAnswered } from '../../bridge/answered';
import { useModel } from '../../common/hooks';

const ARCHIVE_NOTE = 'A zip from a client, or a DAWproject exported from Cubase, Studio One or Bitwig (its mix comes along)';
const SAMPLE_NOTE = 'A small, messy folder of stems Vorn makes on this computer, to try every step with real files';

export function OpenLinks({ busy, demo, sampleNote = true }: { busy: boolean; demo: boolean; sampleNote?: boolean }) {
  const model = useModel();
  if (demo) return null;
  const links: readonly { label: string; note: string | undefined; pick: () => Promise<string | null> }[] = [
    { label: 'Open a .zip or DAWproject', note: ARCHIVE_NOTE, pick: () => model.bridge.pickArchive() },
    ...(isAnswered('sample_project')
      ? [{ label: 'Try the sample project', note: sampleNote ? SAMPLE_NOTE : undefined, pick: () => model.bridge.sampleProject() }]
      : []),
  ];
  return (
    <>
      {links.map((link) => (
        <button
          key={link.label}
          type="button"
          class="link"
          disabled={busy}
          title={link.note}
          onClick={() => void model.pickAndOpen(link.pick)}
        >
          {link.label}
        </button>
      ))}
    </>
  );
}
