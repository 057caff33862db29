// Ctrl+S (Cmd+S) presses the visible button whose label names "Ctrl+S", also while the focus is
// inside an editor's frame, where it never reaches the browser's own "save page". Where no
// button names it, and no editor holds a text that may bring one, the key is the browser's.
//
// What a press acts on is what the screen shows when it is made:
// - A text or number field hands its value over when it loses the focus; the shortcut takes the
//   focus from it first, as a pointer press does.
// - An editor add-on (code, rich text) reports its text to the server some time after the last
//   keystroke (or, without automatic updates, when its "Apply" is pressed). So every press of a
//   button of the page, by pointer, by keyboard or by the shortcut, is held while an editor shows
//   a text it has not reported; the editor is made to report it (its own "Apply", where it has
//   one), and the press is given again once the page has taken the text. A shortcut pressed
//   before its button is drawn (the button some text brings) waits for it within the same time.
// - While a press is held, nothing else the user does reaches the page or its frames (a grid's
//   row ticked, a field typed in): it would change what the press acts on.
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

  const shortcutButton = () => {
    const buttons = [...top.document.querySelectorAll("button")].filter(
      (b) => b.offsetParent !== null && !b.disabled && b.innerText.includes("Ctrl+S"));
    return buttons.length ? buttons[buttons.length - 1] : null;
  };

  // The held presses, given again one after the other. `target()` names the button once the
  // editors have reported (null: the press is dropped).
  let held = 0;
  let queue = Promise.resolve();
  let replaying = null;
  const hold = (target, since) => {
    held += 1;
    queue = queue
      .then(() => reportAll(since))
      .then(() => target(since))
      .then((button) => {
        if (!button || !button.isConnected || button.disabled) return;
        replaying = button;
        try {
          button.click();
        } finally {
          replaying = null;
        }
      })
      .catch(() => {})
      .finally(() => {
        held -= 1;
      });
  };

  // The shortcut's button, waited for while the text the editors just reported redraws the page.
  const drawnShortcutButton = async (since) => {
    let button = shortcutButton();
    while (!button && Date.now() - since <= LONGEST_WAIT) {
      await later(POLL);
      button = shortcutButton();
    }
    return button;
  };

  const refuse = (event) => {
    event.preventDefault();
    event.stopImmediatePropagation();
  };

  const FIELDS = "input, textarea, select, [contenteditable='true']";
  // A field of the page that has the focus gives its value as it loses it.
  const handOver = () => {
    const active = top.document.activeElement;
    if (active && active !== top.document.body && active.matches && active.matches(FIELDS)) active.blur();
  };

  const press = (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== "s") return false;
    const waiting = unreported().length > 0;
    if (!held && !waiting && !shortcutButton()) return true; // nothing here saves: the browser's key
    refuse(event);
    if (event.repeat || held) return true; // a key held down presses once
    handOver();
    hold(drawnShortcutButton, Date.now());
    return true;
  };

  // Every press of a button of the page waits for the editors; while one waits, so does every
  // other, in turn, and nothing else the user does reaches the page.
  const INPUTS = ["pointerdown", "mousedown", "pointerup", "mouseup", "click", "dblclick",
    "touchstart", "keydown", "keypress", "beforeinput", "input", "paste", "drop"];
  INPUTS.forEach((type) =>
    top.addEventListener(
      type,
      (event) => {
        if (!event.isTrusted) return; // the page's own clicks: a replayed press, an editor's "Apply"
        if (type === "keydown" && press(event)) return;
        const button = event.target.closest && event.target.closest("button");
        if (type === "click" && button && button !== replaying && (held || unreported().length)) {
          refuse(event);
          hold(() => button, Date.now());
          return;
        }
        if (held && !(button && type !== "click")) refuse(event);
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
          if (held) refuse(event);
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
