// The relay fetcher: a worker that the snapshot worker starts to send the
// request of a relay answer and pass the answer on to it part by part
// (passRelayAnswer). A fetch's body arrives only while the thread that
// reads it is free: fetched by the snapshot worker itself, a large answer
// arrived only between its readings of the parts before, so that its
// arrival and its reading took their times one after the other. Read
// here, it arrives while the snapshot worker reads. Single thread.
import { passRelayAnswer, type RelayRequest, type RelayTold } from './snapshotAnswer';

// A request to send for a read, or a read whose answer is no longer wanted.
export type RelayFetch = { id: number; request: RelayRequest } | { stop: number };
// What a read's answer told, in order.
export type RelayFetched = { id: number; told: RelayTold };

const stops = new Map<number, () => void>();

self.onmessage = ({ data }: MessageEvent<RelayFetch>) => {
  if ('stop' in data) {
    stops.get(data.stop)?.();
    stops.delete(data.stop);
    return;
  }
  const { id } = data;
  const tell = (told: RelayTold, transfer: Transferable[]) => {
    if ('end' in told || 'failed' in told) stops.delete(id);
    self.postMessage({ id, told } satisfies RelayFetched, { transfer });
  };
  stops.set(id, passRelayAnswer(data.request, tell));
};
