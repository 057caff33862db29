// Ctrl+S (Cmd+S) presses the visible button whose label names "Ctrl+S", also while the focus is
// inside an editor's frame. Installed once per browser tab.
(() => {
  const top = window.parent && window.parent !== window ? window.parent : window;
  if (top.__qorvaHotkey) return;
  top.__qorvaHotkey = true;
  const press = (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== "s") return;
    const buttons = [...top.document.querySelectorAll("button")].filter(
      (b) => b.offsetParent !== null && !b.disabled && b.innerText.includes("Ctrl+S"));
    if (!buttons.length) return;
    event.preventDefault();
    buttons[buttons.length - 1].click();
  };
  const watch = (target) => {
    try {
      if (target.__qorvaHotkey) return;
      target.__qorvaHotkey = true;
      target.document.addEventListener("keydown", press, true);
    } catch (e) {
      // A frame of another origin keeps its keys.
    }
  };
  top.document.addEventListener("keydown", press, true);
  const frames = () => top.document.querySelectorAll("iframe").forEach((f) => f.contentWindow && watch(f.contentWindow));
  new top.MutationObserver(frames).observe(top.document.body, { childList: true, subtree: true });
  frames();
})();
