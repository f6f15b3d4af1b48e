// The archive's song projects as Tidy shows them: each one's final bounce and, ticked or not, the older bounces,
// copies and versions that could be set aside.

import { countText, sizeText } from '../../common/format';
import { archiveItemText, finalBounceText, keeperText, projectsLine, type ArchiveReview } from './tidy';

export interface ArchiveProjectsProps {
  review: ArchiveReview | null;
  ticked: ReadonlySet<string>;
  setTicked: (ticked: ReadonlySet<string>) => void;
  running: boolean;
}

export function ArchiveProjects({ review, ticked, setTicked, running }: ArchiveProjectsProps) {
  return (
    <section class="archive" data-guide="archive-tidy">
      <h3>Projects</h3>
      {review ? (
        <>
          <p>{projectsLine(review, ticked)}</p>
          {review.notes.map((note) => (
            <p key={note} class="quiet">
              {note}
            </p>
          ))}
          {review.projects.map((project) => (
            <div key={`${project.folder}/${project.name}`} class="archive-project">
              <h4>
                {project.name} <span class="quiet">{countText(project.files, 'file')}</span>
              </h4>
              <p>{finalBounceText(project)}</p>
              {project.items.length === 0 ? (
                <p class="quiet">Nothing to set aside.</p>
              ) : (
                project.items.map((item) => (
                  <label key={item.assetId} class="archive-item">
                    <input
                      type="checkbox"
                      disabled={running}
                      checked={ticked.has(item.assetId)}
                      onChange={(event) => {
                        const next = new Set(ticked);
                        if (event.currentTarget.checked) next.add(item.assetId);
                        else next.delete(item.assetId);
                        setTicked(next);
                      }}
                    />{' '}
                    <span class="path">{item.relPath}</span> <span>{archiveItemText(item)}</span> <span class="quiet">{keeperText(item)}</span>{' '}
                    <span class="quiet">{sizeText(item.bytes)}</span>
                  </label>
                ))
              )}
            </div>
          ))}
        </>
      ) : (
        <p>Looking through the projects…</p>
      )}
    </section>
  );
}
