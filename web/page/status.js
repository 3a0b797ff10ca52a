// The words the page shows for each state of the connection. Pure: text only, no DOM.

export const STATUS = {
  idle: ['Not connected', 'Type the code shown in the plug-in window and press Connect.'],
  invalid_code: ['Not a valid code', ''],
  connecting: ['Connecting…', 'Reaching the plug-in at 127.0.0.1:39741.'],
  waiting: ['Connected, waiting for audio', 'The plug-in is connected but sends no sound. Is the DAW playing?'],
  on_air: ['On air', 'Sound from the DAW is playing here.'],
  // Browsers keep a page silent until it is clicked; the stream is received and measured meanwhile.
  held: ['Sound is waiting for a click', 'Audio from the DAW arrives, but the browser plays it only after a click: press "Click to start the sound".'],
  no_answer: ['No answer from the plug-in',
    'Nothing answered on 127.0.0.1:39741 within a few seconds: the plug-in is busy with another page, or something else holds its port. Close the other page, or get a new code, and press Try again.'],
  refused: ['Refused', 'The plug-in is waiting for a different code. Check the code in its window; each code works only once.'],
  no_pairing: ['No plug-in is waiting for this page',
    'The plug-in is not running, or it shows no code. In the plug-in press "Получить код" and type the new code here. A code expires when its stream ends.'],
  refused_or_missing: ['Could not connect',
    'Either the code is wrong or has expired, or the plug-in is not running or shows no code. In the plug-in press "Получить код" and type the new code here.'],
  closed: ['Closed by the plug-in', 'The plug-in ended the stream ("Остановить" was pressed, or the DAW removed the plug-in). Get a new code to listen again.'],
  // On loopback only the plug-in's side can end a connection without a close message: the DAW
  // went away, or the plug-in was stopped.
  closed_abruptly: ['Closed by the plug-in', 'The plug-in side closed the connection: "Остановить" was pressed, or the DAW closed or stopped the plug-in. Get a new code to listen again.'],
  bad_data: ['Stopped: bad data from the plug-in', ''],
  stopped: ['Disconnected', 'You disconnected. Get a new code in the plug-in to listen again.'],
};

// Returns {state, title, detail}; `detail` replaces the default explanation when given.
export function status_words(state, detail) {
  const [title, fallback] = STATUS[state] || STATUS.idle;
  return { state, title, detail: detail || fallback };
}
