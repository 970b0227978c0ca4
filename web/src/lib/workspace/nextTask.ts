// A turn for the page between pieces of long work, so that none of them
// holds it for long. Single script thread.

export type Pause = () => Promise<void>;

// Unlike a timer it is not slowed down while the window is in the
// background.
export function nextTask(): Promise<void> {
  return new Promise((done) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      done();
    };
    channel.port2.postMessage(null);
  });
}
