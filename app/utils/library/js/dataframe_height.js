// Gives the n-th data frame of the page a height in window units. The frames are drawn after
// this script runs and again on every rerun, so the wanted heights are kept on the window and
// applied whenever the page changes. Each address keeps its own, since pages change in place.
function qorvaDataFrameHeight(options) {
  const state = (window.__qorvaFrameHeights = window.__qorvaFrameHeights || { pages: {} });
  const page = () => location.pathname + location.search;
  (state.pages[page()] = state.pages[page()] || {})[options.n] = options.vh;

  function apply() {
    const frames = document.querySelectorAll('[data-testid="stDataFrame"]');
    for (const [n, vh] of Object.entries(state.pages[page()] || {})) {
      const frame = frames[Number(n) - 1];
      if (!frame) continue;
      const height = `${vh}vh`;
      const box = frame.querySelector('[data-testid="stDataFrameResizable"]') || frame;
      if (box.style.height !== height) {
        box.style.height = height;
        box.style.maxHeight = height;
        frame.style.height = height;
      }
    }
  }

  apply();
  if (!state.observer) {
    state.observer = new MutationObserver(apply);
    state.observer.observe(document.body, { childList: true, subtree: true });
  }
}
