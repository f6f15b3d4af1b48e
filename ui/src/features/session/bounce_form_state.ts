// What Deliver's bounce form was told for a folder: the other DAWs to bounce for, the session's name, where it goes
// and the picture. Kept in the page's model, so a visit to another screen finds the form as it was left.

import { useRef, useState } from 'preact/hooks';
import type { PageModel } from '../../app/model';
import { lastPart } from '../../common/format';
import { useDestination, useKeepForm, useLeftForm } from '../../common/kept_form';
import type { DawId, VideoChoice } from './deliver';

interface BounceForm {
  also: DawId[];
  sessionName: string;
  destination: string | null;  // chosen by the user; a default is asked for again
  videoChoice: VideoChoice;
}

export function useBounceForm(model: PageModel, root: string, fromZip: boolean) {
  const key = `bounce|${root}|${fromZip}`;
  const left = useLeftForm<BounceForm>(model.keep.forms, key);
  const [also, setAlso] = useState<DawId[]>(left?.also ?? []);
  const [sessionName, setSessionName] = useState(left?.sessionName ?? lastPart(root));
  const where = useDestination(left?.destination ?? null);
  const [videoChoice, setVideoChoice] = useState<VideoChoice>(left?.videoChoice ?? { kind: 'auto' });
  // True until the folder's first effect has run: the form came back as it was left, not a new folder's.
  const resumed = useRef(left !== undefined);
  useKeepForm<BounceForm>(model.keep.forms, key, { also, sessionName, destination: where.chosen, videoChoice });
  return { also, setAlso, sessionName, setSessionName, where, videoChoice, setVideoChoice, resumed };
}
