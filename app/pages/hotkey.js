// Ctrl+S (Cmd+S) presses the visible button whose label names "Ctrl+S", also while the focus is
// inside an editor's frame, where it never reaches the browser's own "save page".
//
// A code editor reports its text to the server some time after the last keystroke (or, without
// automatic updates, when its "Apply" is pressed). A button pressed before that report would act
// on the text from before it; so every press of a button of the page, by pointer, by keyboard or
// by the shortcut, is held while an editor shows a text it has not reported, the editor is made
// to report it (its own "Apply", where it has one), and the press is given again once the page
// has taken the text. Installed once per browser tab.
(() => {
  const top = window.parent && window.parent !== window ? window.parent : window;
  if (top.__qorvaHotkey) return;
  top.__qorvaHotkey = true;

  const LONGEST_WAIT = 2000; // ms; an editor that never reports does not hold a press forever
  const editors = new Set(); // the editor frames: { win, editor, reported }

  const editorOf = (win) => {
    try {
      const element = win.document.querySelector(".ace_editor");
      return element && element.env && element.env.editor;
    } catch (e) {
      return null;
    }
  };
  const unreported = () =>
    [...editors].filter((state) => {
      const frame = state.win.frameElement;
      if (!frame || !frame.isConnected) {
        editors.delete(state);
        return false;
      }
      return state.editor.getValue() !== state.reported;
    });

  // The editors' reports, seen after the page has taken them.
  top.addEventListener("message", (event) => {
    const data = event.data;
    if (!data || data.type !== "streamlit:setComponentValue" || typeof data.value !== "string") return;
    editors.forEach((state) => {
      if (state.win === event.source) state.reported = data.value;
    });
  });

  // Resolves once no editor holds an unreported text (at once when none does).
  const reportAll = () =>
    new Promise((resolve) => {
      const started = Date.now();
      const check = () => {
        if (!unreported().length || Date.now() - started > LONGEST_WAIT) resolve();
        else top.setTimeout(check, 20);
      };
      // The editor's own change handler runs on a timer; it has its turn before "Apply".
      top.setTimeout(() => {
        unreported().forEach((state) => {
          const apply = [...state.win.document.querySelectorAll("button")].find(
            (b) => !b.disabled && b.textContent.trim().startsWith("Apply")); // drawn in capitals
          if (apply) apply.click();
        });
        check();
      }, 0);
    });

  // A press held for the editors is given again, once, when they have reported.
  let replaying = null;
  const replay = (button) => {
    reportAll().then(() => {
      if (!button.isConnected || button.disabled) return;
      replaying = button;
      try {
        button.click();
      } finally {
        replaying = null;
      }
    });
  };

  top.addEventListener(
    "click",
    (event) => {
      const button = event.target.closest && event.target.closest("button");
      if (!button || button === replaying || !unreported().length) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      replay(button);
    },
    true,
  );

  const press = (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== "s") return;
    event.preventDefault();
    event.stopPropagation();
    if (event.repeat) return; // a key held down presses once
    const buttons = [...top.document.querySelectorAll("button")].filter(
      (b) => b.offsetParent !== null && !b.disabled && b.innerText.includes("Ctrl+S"));
    if (buttons.length) replay(buttons[buttons.length - 1]);
  };
  top.document.addEventListener("keydown", press, true);

  // The frame's editor, once the component has drawn it: what it shows then, the page has.
  const watchEditor = (win) => {
    const take = () => {
      const editor = editorOf(win);
      if (!editor) return false;
      editors.add({ win, editor, reported: editor.getValue() });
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
      doc.addEventListener("keydown", press, true);
      if (frame.title.startsWith("streamlit_ace")) watchEditor(win);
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
