class QorvaCellRenderer {
  // Columns named html_<header> show their value as HTML, kept to plain markup: no scripts,
  // no event handlers, no script addresses. gcircle_<header> shows a dot of the value's colour
  // ("green" or "green|text"); style_<header> shows "css declarations|text" with that style.
  // Every other cell shows its formatted value as text.
  init(params) {
    this.eGui = document.createElement("span");
    const field = (params.colDef && params.colDef.field) || "";
    const value = params.value;
    const text = params.valueFormatted !== undefined && params.valueFormatted !== null ? params.valueFormatted : value;
    if (value === null || value === undefined || value === "") {
      this.eGui.textContent = text === null || text === undefined ? "" : String(text);
    } else if (field.startsWith("html_")) {
      this.eGui.appendChild(QorvaCellRenderer.safeHtml(String(value)));
    } else if (field.startsWith("gcircle_")) {
      QorvaCellRenderer.circle(this.eGui, String(value));
    } else if (field.startsWith("style_")) {
      QorvaCellRenderer.styled(this.eGui, String(value));
    } else {
      this.eGui.textContent = String(text);
    }
    if (params.node && params.node.rowPinned) {
      this.eGui.style.fontWeight = "bold";
    }
  }

  getGui() {
    return this.eGui;
  }

  refresh() {
    return false;
  }

  static split(value) {
    const bar = value.indexOf("|");
    return bar < 0 ? [value, ""] : [value.slice(0, bar), value.slice(bar + 1)];
  }

  static circle(target, value) {
    const [colour, label] = QorvaCellRenderer.split(value);
    const dot = document.createElement("span");
    dot.className = "qorva-gcircle";
    dot.style.display = "inline-block";
    dot.style.width = "0.9em";
    dot.style.height = "0.9em";
    dot.style.borderRadius = "50%";
    dot.style.verticalAlign = "middle";
    if (CSS.supports("color", colour.trim())) {
      dot.style.backgroundColor = colour.trim();
    }
    target.appendChild(dot);
    if (label) {
      const words = document.createElement("span");
      words.style.marginLeft = "0.4em";
      words.textContent = label;
      target.appendChild(words);
    }
  }

  static styled(target, value) {
    const [css, label] = QorvaCellRenderer.split(value);
    if (value.indexOf("|") < 0) {
      target.textContent = value;
      return;
    }
    target.style.cssText = css;
    target.textContent = label;
  }

  static safeHtml(html) {
    const allowedTags = new Set([
      "A", "ABBR", "B", "BR", "CODE", "DEL", "DIV", "EM", "FONT", "H1", "H2", "H3", "H4", "H5",
      "H6", "HR", "I", "IMG", "INS", "LI", "MARK", "OL", "P", "PRE", "S", "SMALL", "SPAN",
      "STRONG", "SUB", "SUP", "TABLE", "TBODY", "TD", "TH", "THEAD", "TR", "U", "UL",
    ]);
    const droppedTags = new Set([
      "SCRIPT", "STYLE", "IFRAME", "FRAME", "FRAMESET", "OBJECT", "EMBED", "LINK", "META",
      "BASE", "FORM", "INPUT", "BUTTON", "TEXTAREA", "SELECT", "OPTION", "SVG", "MATH",
      "TEMPLATE", "NOSCRIPT", "AUDIO", "VIDEO", "SOURCE", "TRACK", "CANVAS", "APPLET",
    ]);
    const allowedAttributes = new Set([
      "href", "src", "alt", "title", "style", "class", "target", "width", "height", "colspan",
      "rowspan", "align", "color", "size",
    ]);
    const safeAddress = (name, address) => {
      const bare = address.replace(/[\u0000-\u0020]/g, "").toLowerCase();
      if (bare.startsWith("http:") || bare.startsWith("https:") || bare.startsWith("mailto:")) {
        return true;
      }
      if (name === "src" && bare.startsWith("data:image/") && !bare.startsWith("data:image/svg")) {
        return true;
      }
      return !/^[a-z][a-z0-9+.\-]*:/.test(bare);
    };
    // A template's content is inert: nothing in it loads or runs while it is cleaned.
    const template = document.createElement("template");
    template.innerHTML = html;
    const clean = (node) => {
      for (const child of Array.from(node.childNodes)) {
        if (child.nodeType === Node.COMMENT_NODE) {
          child.remove();
          continue;
        }
        if (child.nodeType !== Node.ELEMENT_NODE) {
          continue;
        }
        const tag = child.tagName.toUpperCase();
        if (droppedTags.has(tag)) {
          child.remove();
          continue;
        }
        clean(child);
        if (!allowedTags.has(tag)) {
          child.replaceWith(...Array.from(child.childNodes));
          continue;
        }
        for (const attribute of Array.from(child.attributes)) {
          const name = attribute.name.toLowerCase();
          const keep = allowedAttributes.has(name) &&
            (name !== "href" && name !== "src" || safeAddress(name, attribute.value));
          if (!keep) {
            child.removeAttribute(attribute.name);
          }
        }
        if (tag === "A" && child.hasAttribute("target")) {
          child.setAttribute("rel", "noopener noreferrer");
        }
      }
    };
    clean(template.content);
    return document.importNode(template.content, true);
  }
}
