// Clean's stereo pairs: mono files named left and right, each joined as one stereo track or kept as two.

import type { Asset, CleanChoice, StereoPair } from '../../records/types';

export function StereoPairs(props: {
  pairs: readonly { pair: StereoPair; joined: boolean }[];
  byId: (id: string) => Asset | undefined;
  change: (key: string, choice: CleanChoice | undefined) => void;
}) {
  const { pairs, byId, change } = props;
  if (pairs.length === 0) return null;
  return (
    <section class="clean-section" aria-label="Stereo pairs">
      <h2>Stereo pairs</h2>
      <p class="quiet">Mono files named left and right. Joined, they become one stereo track in the session; the originals stay as they are.</p>
      <p class="status">{`${pairs.filter((p) => p.joined).length} of ${pairs.length} joined`}</p>
      {pairs.map(({ pair, joined }) => (
        <div class="clean-row" key={pair.left} data-pair={pair.left}>
          <span class="file-name">
            <span class="file-title">
              <span class="file-title-text" title={pair.name}>
                {pair.name}
              </span>{' '}
              <span class="tag">L + R</span>
            </span>
            <span class="file-path">{`${byId(pair.left)?.fileName ?? pair.left} + ${byId(pair.right)?.fileName ?? pair.right} · ${pair.reason}`}</span>
          </span>
          <span role="radiogroup" aria-label={`Join ${pair.name}?`} class="choice">
            {[true, false].map((join) => (
              <label key={String(join)}>
                <input type="radio" name={`pair-${pair.left}`} checked={joined === join} onChange={() => change(`pair:${pair.left}`, { keep: 'pair', join })} />
                {join ? 'Join as stereo' : 'Keep two'}
              </label>
            ))}
          </span>
        </div>
      ))}
    </section>
  );
}
