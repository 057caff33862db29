// Ctrl+S (Cmd+S) presses the visible shortcut button of the page, also while the focus is inside
// an editor's frame, where it never reaches the browser's own "save page". Where there is no such
// button, and no editor holds a text that may bring one, the key is the browser's.
//
// The shortcut buttons are the application's, drawn with a key of a fixed prefix (ui.h,
// `shortcut_button_in`): the framework gives the button's element the class "st-key-" and its key.
// Their labels name the key, but so may any text a user gives (a dashboard's name on a button, a
// label): text never makes a button the shortcut's, nor keeps the key from the browser.
//
// What a press acts on is what the screen shows when it is made:
// - A text or number field hands its value over when it loses the focus; the shortcut takes the
//   focus from it first, as a pointer press does.
// - An editor add-on (code, rich text) reports its text to the server some time after the last
//   keystroke (or, without automatic updates, when its "Apply" is pressed). So every press of a
//   button of the page, by pointer, by keyboard or by the shortcut, is held while an editor shows
//   a text it has not reported; the editor is made to report it (its own "Apply", where it has
//   one), and the press is given again once the page has taken the text. A shortcut pressed
//   before its button is drawn (the button some text brings) waits for it within the same time,
//   or until the page has settled without one.
// - While a press is held, nothing else the user does reaches the page or its frames (a grid's
//   row ticked, a field typed in): it would change what the press acts on. A shortcut pressed
//   meanwhile is for the button it named then, and leaving the page waits for the press.
// Installed once per browser tab.
(() => {
  const top = window.parent && window.parent !== window ? window.parent : window;
  if (top.__qorvaHotkey) return;
  top.__qorvaHotkey = true;

  const LONGEST_WAIT = 2000; // ms; an editor that never reports does not hold a press forever
  const POLL = 20; // ms

  // The editor add-ons that report late, by the title of their frame: `read(document)` gives the
  // editor's texts as it may report them (the first is the one it starts from), or null before
  // the editor is drawn.
  const KINDS = [
    {
      frame: "streamlit_ace",
      read: (doc) => {
        const element = doc.querySelector(".ace_editor");
        const editor = element && element.env && element.env.editor;
        return editor && (() => [editor.getValue()]);
      },
      apply: true,
    },
    {
      frame: "streamlit_quill",
      read: (doc) => {
        const container = doc.querySelector(".ql-container");
        const quill = container && container.__quill;
        // It reports its HTML, or its plain text, as the page asked.
        return quill && (() => [quill.root.innerHTML, quill.getText()]);
      },
      apply: false,
    },
  ];

  const editors = new Set(); // { win, texts, kind, reported }
  const unreported = () =>
    [...editors].filter((state) => {
      const frame = state.win.frameElement;
      if (!frame || !frame.isConnected) {
        editors.delete(state);
        return false;
      }
      return !state.texts().includes(state.reported);
    });

  // The editors' reports, seen after the page has taken them.
  top.addEventListener("message", (event) => {
    const data = event.data;
    if (!data || data.type !== "streamlit:setComponentValue" || typeof data.value !== "string") return;
    editors.forEach((state) => {
      if (state.win === event.source) state.reported = data.value;
    });
  });

  const later = (ms) => new Promise((resolve) => top.setTimeout(resolve, ms));

  // Resolves once no editor holds an unreported text, or the press has waited its longest.
  const reportAll = async (since) => {
    // The editor's own change handler runs on a timer; it has its turn before "Apply".
    await later(0);
    unreported().forEach((state) => {
      if (!state.kind.apply) return;
      const apply = [...state.win.document.querySelectorAll("button")].find(
        (b) => !b.disabled && b.textContent.trim().startsWith("Apply")); // drawn in capitals
      if (apply) apply.click();
    });
    while (unreported().length && Date.now() - since <= LONGEST_WAIT) await later(POLL);
  };

  // A shortcut button's key, or null for any other button. The element must be one the framework
  // drew: a class in a user's HTML (a markdown text) sits inside the element that shows it.
  const SHORTCUT_CLASS = "st-key-ctrl_s_";
  const ELEMENT = '[data-testid="stElementContainer"]';
  const shortcutKey = (button) => {
    const element = button.closest(ELEMENT);
    if (!element || element.parentElement.closest(ELEMENT)) return null;
    const mark = [...element.classList].find((name) => name.startsWith(SHORTCUT_CLASS));
    return mark && button.matches('[data-testid^="stBaseButton"]') ? mark : null;
  };
  // The button the shortcut presses: the open dialog's, while a dialog is open (the page beneath
  // does not take presses then), or else the page's.
  const shown = (element) => element.getClientRects().length > 0;
  const dialogOf = (element) => element.closest('[data-testid="stDialog"]');
  // `disabledToo`: also one the framework disabled (as it does every button while the socket is down).
  const shortcutButton = (disabledToo = false) => {
    const dialogs = [...top.document.querySelectorAll('[data-testid="stDialog"]')].filter(shown);
    const within = dialogs.length ? dialogs[dialogs.length - 1] : top.document;
    const buttons = [...within.querySelectorAll(`[class*="${SHORTCUT_CLASS}"] button`)].filter(
      (b) => b.offsetParent !== null && (disabledToo || !b.disabled) && shortcutKey(b));
    return buttons.length ? buttons[buttons.length - 1] : null;
  };
  // The button a shortcut was pressed for, when its turn comes: the same one, drawn again maybe,
  // or none if it has gone (its dialog closed by a press before it): the press is not given to
  // another button that was not on screen when the key went down. `aim` takes down what the
  // button is while it is on screen; `stillShown` finds it again.
  const aim = (button) => button && { button, key: shortcutKey(button), inDialog: !!dialogOf(button) };
  const stillShown = (aimed) => {
    if (aimed.button.isConnected && aimed.button.offsetParent !== null) return aimed.button;
    const now = shortcutButton();
    const same = now && shortcutKey(now) === aimed.key && !!dialogOf(now) === aimed.inDialog;
    return same ? now : null;
  };

  // The held presses, given again one after the other. `target()` names the button once the
  // editors have reported (null: the press is dropped).
  let held = 0;
  let queue = Promise.resolve();
  const hold = (target, since) => {
    held += 1;
    queue = queue
      .then(() => reportAll(since))
      .then(() => target(since))
      .then((button) => {
        if (!button || !button.isConnected || button.disabled) return null;
        handOverUnsent();
        const before = asked;
        button.click(); // untrusted: the listeners below let it through
        return requestOf(before).then(runOver);
      })
      .catch(() => {})
      .finally(() => {
        held -= 1;
        if (held) return;
        if (leaveTo) leaveNow(); // at once, or once the runs under way are over
        else typeOn();
      });
  };

  // Leaving the page (the browser's Back or Forward, a reload, closing the tab) while a press is
  // held, or while the run a press started is under way, would take the press with it. A move
  // through the history waits for it: it is called off, and made once the press has been taken.
  // Leaving the document altogether asks first.
  let leaveTo = null; // the history entry the user asked for while a press was pending
  let running = 0; // the runs of presses not held, still under way
  const pending = () => held > 0 || running > 0;
  const runOf = () => {
    running += 1;
    const before = asked;
    // The press reaches the framework after this listener; its request follows.
    requestOf(before)
      .then(runOver)
      .finally(() => {
        running -= 1;
        if (!held) leaveNow();
      });
  };
  const navigation = top.navigation;
  if (navigation)
    navigation.addEventListener("navigate", (event) => {
      if (!pending() || event.navigationType !== "traverse" || !event.cancelable) return;
      event.preventDefault();
      leaveTo = event.destination.key;
    });
  const leaveNow = () => {
    if (!leaveTo || pending()) return false;
    const to = leaveTo;
    leaveTo = null;
    typed.length = 0; // keys typed after Back were for the page being left
    focusTaken = null;
    navigation.traverseTo(to).finished.catch(() => {});
    return true;
  };
  top.addEventListener("beforeunload", (event) => {
    if (!pending()) return;
    event.preventDefault();
    event.returnValue = ""; // the browser's own question: leave, and lose the press, or stay
  });

  // The page's run that a press starts, waited for: keys typed on reach an editor only once the
  // press has been taken with the text it showed, and leaving the page waits for it.
  //
  // The runs are counted on the page's socket, not timed: the page asks for a run (a press, an
  // editor's report: each request carries the states of all the widgets, the press's among them),
  // and the server tells when a run begins and when it ends. A request is answered by a run that
  // began after it was sent: one begun before is called off for it, or was the last before it;
  // a later one carries it too, as the framework runs the newest states. However late the server
  // is, the press waits for that run; a server that no longer answers ends the wait only after
  // RUN_CEILING, or at once when its socket closes.
  const RUN_CEILING = 30000; // ms
  const RERUN_SCRIPT = 11; // of the page's messages: a request for a run
  const NEW_SESSION = 4; // of the server's: a run begins
  const SCRIPT_FINISHED = 6; // a run ends, with its status
  const FINISHED_EARLY_FOR_RERUN = 2; // called off for a newer request
  let asked = 0; // the requests sent
  let begunAfter = 0; // the requests sent before the run under way, or the latest, began
  let answered = 0; // the requests a run begun after them has answered
  // The first of the `wanted` fields of a message of the socket (protocol buffers), with its value
  // if it is a number; null if it has none of them.
  const firstField = (data, wanted) => {
    const bytes = data instanceof ArrayBuffer ? new Uint8Array(data)
      : ArrayBuffer.isView(data) ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength) : null;
    if (!bytes) return null;
    let at = 0;
    const number = () => {
      let value = 0;
      for (let scale = 1; at < bytes.length; scale *= 128) {
        const byte = bytes[at++];
        value += (byte & 0x7f) * scale;
        if (byte < 0x80) break;
      }
      return value;
    };
    while (at < bytes.length) {
      const tag = number();
      const field = Math.floor(tag / 8);
      const wire = tag % 8;
      if (wanted.includes(field) && wire === 2) {
        const length = number();
        return { field, value: null, bytes: bytes.subarray(at, at + length) }; // a message within
      }
      if (wanted.includes(field)) return { field, value: wire === 0 ? number() : null };
      if (wire === 0) number();
      else if (wire === 1) at += 8;
      else if (wire === 2) {
        const length = number(); // read before `at` is
        at += length;
      }
      else if (wire === 5) at += 4;
      else return null;
    }
    return null;
  };
  const heard = (event) => {
    const found = firstField(event.data, [NEW_SESSION, SCRIPT_FINISHED]);
    if (!found) return;
    if (found.field === NEW_SESSION) begunAfter = asked;
    else if (found.value !== FINISHED_EARLY_FOR_RERUN) answered = Math.max(answered, begunAfter);
  };
  // A socket that closed under an open dialog and opens again: the framework asks the server for
  // a whole run of the page, which closes the dialog and takes what was typed in it off the
  // screen; a server started again even holds a new session, that knows no dialog. While a dialog
  // is open that run is not asked: the dialog's own presses go on, and a server that no longer
  // knows the dialog answers that nothing was saved, the text staying to be copied.
  const FRAGMENT_ID = 5; // of a request for a run: the fragment (a dialog) it reruns alone
  let opened = 0; // the sockets the page has opened
  const reconnectionRun = (socket, request) => {
    const first = !socket.__qorvaAsked;
    socket.__qorvaAsked = true;
    const whole = !request.bytes || !firstField(request.bytes, [FRAGMENT_ID]);
    const dialog = [...top.document.querySelectorAll('[data-testid="stDialog"]')].some(shown);
    return first && socket.__qorvaAgain && whole && dialog;
  };
  const sockets = new WeakSet();
  let latest = null; // the socket the page opened last
  const connected = () => latest !== null && latest.readyState === 1;
  const Socket = top.WebSocket;
  const send = Socket.prototype.send;
  Socket.prototype.send = function (data) {
    if (!sockets.has(this)) {
      sockets.add(this);
      latest = this;
      opened += 1;
      this.__qorvaAgain = opened > 1;
      this.addEventListener("message", heard);
      this.addEventListener("close", () => {
        answered = asked; // what it was asked is not coming
      });
    }
    const found = firstField(data, [RERUN_SCRIPT]);
    if (found && found.field === RERUN_SCRIPT && reconnectionRun(this, found)) return undefined;
    if (found && found.field === RERUN_SCRIPT) asked += 1;
    return send.call(this, data);
  };
  const scriptState = () => {
    const app = top.document.querySelector('[data-testid="stApp"]');
    return app && app.getAttribute("data-test-script-state");
  };
  // The request a press makes is sent as the framework flushes the widgets' states, on a timer
  // the press sets: its number, once sent, or null for a button that asks for no run (one of the
  // framework's own, a menu's).
  const REQUEST_WAIT = 500; // ms
  const requestOf = async (before) => {
    const since = Date.now();
    await later(0);
    while (asked === before && Date.now() - since < REQUEST_WAIT) await later(POLL);
    return asked > before ? asked : null;
  };
  // Resolves once request `n` is answered, and the page has drawn what its run sent.
  const runOver = async (n) => {
    if (n === null) return;
    const since = Date.now();
    while (answered < n && Date.now() - since < RUN_CEILING) await later(POLL);
    const drawn = Date.now();
    while (scriptState() === "running" && Date.now() - drawn < 500) await later(POLL);
  };

  // Keys typed while a press is held are kept, with the field they were typed into, and typed
  // there in order once no press is held; a Ctrl+S among them presses again at its place.
  const typed = [];
  let focusTaken = null; // the field the shortcut took the focus from
  const TYPING = new Set(["Backspace", "Delete", "Enter", "Tab"]);
  const keep = (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key.length !== 1 && !TYPING.has(event.key)) return;
    const target = event.target;
    const field = target && target.matches && target.matches(FIELDS);
    const into = field ? target : target === top.document.body ? focusTaken : null;
    if (into) typed.push({ into, key: event.key });
  };

  // One key, typed into its field as the field's own typing would.
  const typeKey = (into, key) => {
    const doc = into.ownerDocument;
    const ace = into.closest(".ace_editor");
    const editor = ace && ace.env && ace.env.editor;
    if (editor) {
      editor.focus();
      if (key === "Backspace") editor.remove("left");
      else if (key === "Delete") editor.remove("right");
      else editor.insert(key === "Enter" ? "\n" : key === "Tab" ? "\t" : key);
      return;
    }
    const container = into.closest(".ql-container");
    const quill = container && container.__quill;
    if (quill) {
      const range = quill.getSelection(true) || { index: quill.getLength() - 1, length: 0 };
      if (key === "Backspace" || key === "Delete") {
        if (range.length) quill.deleteText(range.index, range.length, "user");
        else if (key === "Backspace" && range.index > 0) quill.deleteText(range.index - 1, 1, "user");
        else if (key === "Delete") quill.deleteText(range.index, 1, "user");
        quill.setSelection(key === "Backspace" && !range.length ? Math.max(range.index - 1, 0) : range.index, 0, "user");
      } else {
        const text = key === "Enter" ? "\n" : key === "Tab" ? "\t" : key;
        quill.insertText(range.index, text, "user");
        quill.setSelection(range.index + text.length, 0, "user");
      }
      return;
    }
    if (doc.activeElement !== into) into.focus();
    if (key === "Backspace") doc.execCommand("delete");
    else if (key === "Delete") doc.execCommand("forwardDelete");
    else if (key === "Enter" && into.tagName !== "TEXTAREA") {
      // A field takes its Enter as its own: it hands its value over.
      into.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", code: "Enter", bubbles: true }));
    } else if (key === "Tab") {
      // The focus moves on, as it would have.
    } else doc.execCommand("insertText", false, key === "Enter" ? "\n" : key);
  };

  const typeOn = () => {
    const field = focusTaken;
    focusTaken = null;
    const active = top.document.activeElement;
    if (field && field.isConnected && (!active || active === top.document.body)) field.focus();
    while (typed.length && !held) {
      const { into, key, aimed } = typed.shift();
      if (key === "shortcut") {
        shortcut(aimed);
        continue;
      }
      if (!into.isConnected) continue;
      try {
        typeKey(into, key);
      } catch (e) {
        // A field that no longer takes keys: the rest still do.
      }
    }
  };

  // The shortcut's button, waited for while the text the editors just reported redraws the page.
  // Once that run is over and the page has drawn it without one, none is coming: the press is
  // dropped then, not at the end of the longest wait, and the keys held meanwhile go on.
  const drawnShortcutButton = async (since) => {
    const waited = (ms) => Date.now() - since > ms;
    const reports = asked; // the editors' reports just sent among them
    let button = shortcutButton();
    while (!button && answered < reports && !waited(LONGEST_WAIT)) {
      await later(POLL);
      button = shortcutButton();
    }
    while (!button && scriptState() === "running" && !waited(LONGEST_WAIT)) {
      await later(POLL);
      button = shortcutButton();
    }
    // The last of the run's elements are drawn just after it ends.
    for (let frame = 0; !button && frame < 5; frame += 1) {
      await later(POLL);
      button = shortcutButton();
    }
    return button;
  };

  // The shortcut's button once the framework lets it be pressed again (the socket open again),
  // within `RECONNECTION_WAIT`; else none, and the press is not made.
  const RECONNECTION_WAIT = 10000; // ms
  const afterTheCut = (aimed) => async (since) => {
    while (Date.now() - since <= RECONNECTION_WAIT) {
      const button = stillShown(aimed);
      if (button && !button.disabled) return button;
      await later(POLL);
    }
    return null;
  };

  const refuse = (event) => {
    event.preventDefault();
    event.stopImmediatePropagation();
  };

  const FIELDS = "input, textarea, select, [contenteditable='true']";
  // A field of the page that has the focus gives its value as it loses it.
  const blurField = () => {
    const active = top.document.activeElement;
    if (!active || active === top.document.body || !active.matches || !active.matches(FIELDS)) return null;
    active.blur();
    return active;
  };
  // A field typed in that lost the focus without handing its text over (the framework disables
  // every input while the socket is down) still says "Press Enter to apply": it is handed over
  // before the next press, so that the press sees what the field shows.
  const handOverUnsent = () => {
    for (const note of top.document.querySelectorAll('[data-testid="InputInstructions"]')) {
      const element = note.closest(ELEMENT);
      const field = element && element.querySelector("input, textarea");
      if (!field || field.disabled || field === top.document.activeElement) continue;
      field.focus();
      field.blur();
    }
  };
  // The shortcut gives the focus back to the field once its press is over.
  const handOver = () => {
    focusTaken = blurField() || focusTaken;
  };

  // `aimed`: the shortcut's button when the key went down (null: one the editors' text may bring).
  const shortcut = (aimed) => {
    handOver();
    hold(aimed ? () => stillShown(aimed) : drawnShortcutButton, Date.now());
  };

  // The pages of the application draw a mark; a dashboard, reached from one in the same tab,
  // does not, and its buttons are its author's: there the key stays the browser's.
  const ours = () => top.document.querySelector("[data-qorva-hotkey]") !== null;

  const press = (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== "s") return false;
    if (!held && !ours()) return true;
    const waiting = unreported().length > 0;
    if (!held && !waiting && !shortcutButton()) {
      // A shortcut button disabled only while the socket is down: the press waits for it.
      const cut = !connected() && shortcutButton(true);
      if (!cut) return true; // nothing here saves: the browser's key
      refuse(event);
      if (event.repeat) return true;
      handOver();
      hold(afterTheCut(aim(cut)), Date.now());
      return true;
    }
    refuse(event);
    if (event.repeat) return true; // a key held down presses once
    // Pressed again while a press is held: it presses in its turn, after the keys typed before it.
    if (held) typed.push({ into: null, key: "shortcut", aimed: aim(shortcutButton()) });
    else shortcut(aim(shortcutButton()));
    return true;
  };

  // Every press of a button of the page waits for the editors; while one waits, so does every
  // other, in turn, and nothing else the user does reaches the page. A press that waits is held
  // whole, from the pointer going down: some buttons (a segmented control's, pills) act as the
  // pointer comes up, others on the click, and the press given again is a click both take.
  const INPUTS = ["pointerdown", "mousedown", "pointerup", "mouseup", "click", "dblclick",
    "touchstart", "keydown", "keypress", "beforeinput", "input", "paste", "drop"];
  const POINTER_DOWN = new Set(["pointerdown", "mousedown", "touchstart"]);
  let pressing = null; // the button a held press went down on
  INPUTS.forEach((type) =>
    top.addEventListener(
      type,
      (event) => {
        if (!event.isTrusted) return; // the page's own clicks: a replayed press, an editor's "Apply"
        if (type === "keydown" && press(event)) return;
        const button = event.target.closest && event.target.closest("button");
        const waits = held || unreported().length > 0;
        if (button && POINTER_DOWN.has(type)) {
          handOverUnsent();
          pressing = waits ? button : null;
          // The field being typed in gives its value, as it would on losing the focus to the button.
          if (waits) blurField();
        }
        if (type === "click" && button && (button === pressing || waits)) {
          pressing = null;
          refuse(event);
          hold(() => button, Date.now());
          return;
        }
        if (type === "click" && button) runOf();
        if (button && button === pressing && type === "touchstart") {
          event.stopImmediatePropagation(); // cancelled, a touch would bring no click to hold
          return;
        }
        if (held || (button && button === pressing)) {
          if (type === "keydown") keep(event);
          refuse(event);
        }
      },
      true,
    ));

  // Inside a frame: its keys for the shortcut, and everything refused while a press is held.
  const guardFrame = (win) => {
    INPUTS.forEach((type) =>
      win.addEventListener(
        type,
        (event) => {
          if (!event.isTrusted) return;
          if (type === "keydown" && press(event)) return;
          if (held) {
            if (type === "keydown") keep(event);
            refuse(event);
          }
        },
        true,
      ));
  };

  // The frame's editor, once the component has drawn it: what it shows then, the page has.
  const watchEditor = (win, kind) => {
    const take = () => {
      const texts = kind.read(win.document);
      if (!texts) return false;
      editors.add({ win, texts, kind, reported: texts()[0] });
      return true;
    };
    if (take()) return;
    const observer = new win.MutationObserver(() => take() && observer.disconnect());
    observer.observe(win.document.body, { childList: true, subtree: true });
  };

  // A frame is watched once its own page has loaded: the blank page a new frame holds at first
  // is replaced, listeners and all.
  const watchDocument = (frame) => {
    try {
      const win = frame.contentWindow;
      const doc = win && win.document;
      if (!doc || doc.__qorvaHotkey || doc.readyState !== "complete" || doc.URL === "about:blank") return;
      doc.__qorvaHotkey = true;
      guardFrame(win);
      const kind = KINDS.find((k) => frame.title.startsWith(k.frame));
      if (kind) watchEditor(win, kind);
    } catch (e) {
      // A frame of another origin keeps its keys.
    }
  };
  const watch = (frame) => {
    if (!frame.__qorvaHotkey) {
      frame.__qorvaHotkey = true;
      frame.addEventListener("load", () => watchDocument(frame));
    }
    watchDocument(frame);
  };
  const frames = () => top.document.querySelectorAll("iframe").forEach(watch);
  new top.MutationObserver(frames).observe(top.document.body, { childList: true, subtree: true });
  frames();
})();
