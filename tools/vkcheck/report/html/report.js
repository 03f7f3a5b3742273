// Renders the findings of a vkcheck HTML report a page at a time. Every
// text from the data goes into the page as text, never as markup, with its
// control and bidirectional characters shown as the text report shows them,
// so that no name can hide or reorder what stands around it.
(function () {
  'use strict';
  var PAGE_SIZE = 100;
  // The members of a finding in the data, one letter each to keep large
  // pages small; the runner's HtmlDataKeys.hpp names the same, and a test
  // holds the two tables to each other.
  var KEYS = {
    model: 'm',
    rule: 'r',
    path: 'p',
    location: 'l',
    subsystem: 's',
    description: 'd',
    statusText: 't',
    action: 'a',
    diagnostic: 'g',
    help: 'h',
  };
  var data = JSON.parse(document.getElementById('report-data').textContent);
  var findings = data.findings;
  var rules = data.rules;
  var models = data.models;
  var docs = data.docs || {};

  // Grouped by model, then subsystem; walk order inside a group.
  var order = findings.map(function (_, i) { return i; });
  order.sort(function (a, b) {
    var fa = findings[a], fb = findings[b];
    if (fa[KEYS.model] !== fb[KEYS.model]) return fa[KEYS.model] - fb[KEYS.model];
    if (fa[KEYS.subsystem] !== fb[KEYS.subsystem]) return fa[KEYS.subsystem] < fb[KEYS.subsystem] ? -1 : 1;
    return a - b;
  });

  var haystacks = null;  // lower-case search texts, made on the first text filter
  function haystack(i) {
    if (!haystacks) haystacks = new Array(findings.length);
    var text = haystacks[i];
    if (text === undefined) {
      var f = findings[i], r = rules[f[KEYS.rule]];
      text = [f[KEYS.path], f[KEYS.description], f[KEYS.statusText], f[KEYS.action], r.id, r.guideline,
              models[f[KEYS.model]].file].join('\n').toLowerCase();
      haystacks[i] = text;
    }
    return text;
  }

  var state = { rule: '', q: '', page: 1 };

  function readLocation() {
    var params = new URLSearchParams(location.search);
    var hash = new URLSearchParams(location.hash.replace(/^#/, ''));
    hash.forEach(function (value, key) { params.set(key, value); });
    state.rule = params.get('rule') || '';
    state.q = params.get('q') || '';
    state.page = Math.max(1, parseInt(params.get('page') || '1', 10) || 1);
  }

  function writeLocation() {
    var params = new URLSearchParams();
    if (state.rule) params.set('rule', state.rule);
    if (state.q) params.set('q', state.q);
    if (state.page > 1) params.set('page', String(state.page));
    var hash = params.toString();
    history.replaceState(null, '', hash ? '#' + hash : location.pathname + location.search);
  }

  function matches(i) {
    var f = findings[i];
    if (state.rule) {
      var r = rules[f[KEYS.rule]];
      if (r.id !== state.rule && r.guideline !== state.rule && r.checkId !== state.rule) return false;
    }
    if (state.q && haystack(i).indexOf(state.q.toLowerCase()) < 0) return false;
    return true;
  }

  var UNSAFE = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069\\]/g;
  var SHORT = { '\\': '\\\\', '\t': '\\t', '\n': '\\n', '\r': '\\r' };
  function shown(text) {
    return String(text).replace(UNSAFE, function (c) {
      if (SHORT[c]) return SHORT[c];
      var code = c.charCodeAt(0).toString(16).toUpperCase();
      return c < '\u0080' ? '\\x' + ('0' + code).slice(-2) : '\\u' + ('000' + code).slice(-4);
    });
  }

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = shown(text);
    return node;
  }

  function renderFinding(i) {
    var f = findings[i], r = rules[f[KEYS.rule]];
    var card = el('article', 'finding');
    card.dataset.rule = r.id;
    var head = el('div', 'head');
    head.appendChild(el('span', 'path', f[KEYS.path]));
    var at = f[KEYS.location];
    if (at) head.appendChild(el('span', 'line', models[f[KEYS.model]].file + ':' + at[0] + ':' + at[1]));
    head.appendChild(el('span', 'rule', r.id));
    if (r.guideline && r.guideline !== r.id) head.appendChild(el('span', 'id', r.guideline));
    card.appendChild(head);
    card.appendChild(el('p', 'description', f[KEYS.description]));
    if (f[KEYS.statusText]) card.appendChild(el('p', 'status', f[KEYS.statusText]));
    if (f[KEYS.action]) card.appendChild(el('p', 'action', f[KEYS.action]));
    var more = el('details');
    more.appendChild(el('summary', null, 'Diagnostic and help'));
    var list = el('ul', 'diagnostic');
    f[KEYS.diagnostic].forEach(function (line) {
      var item = el('li', line[0] ? 'cause' : 'message', (line[0] ? 'Cause: ' : '') + line[1]);
      item.style.marginLeft = (line[0] * 14) + 'px';
      list.appendChild(item);
    });
    if (!f[KEYS.diagnostic].length) list.appendChild(el('li', 'none', 'no diagnostic'));
    more.appendChild(list);
    var help = el('p', 'help');
    var helpRecord = f[KEYS.help];
    help.appendChild(document.createTextNode(shown('Help: ' + (helpRecord ? helpRecord[0] + ' / ' + helpRecord[1] : 'none') + ' ')));
    more.appendChild(help);
    if (r.doc && docs[r.doc]) {
      var doc = el('details', 'doc');
      doc.appendChild(el('summary', null, 'Doc of ' + r.doc));
      doc.appendChild(el('pre', 'doc-text', docs[r.doc]));
      more.appendChild(doc);
    }
    card.appendChild(more);
    return card;
  }

  function renderPager(nav, pages) {
    nav.textContent = '';
    if (pages <= 1) return;
    var previous = el('button', null, '\u2039 previous');
    previous.type = 'button';
    previous.disabled = state.page <= 1;
    previous.addEventListener('click', function () { go(state.page - 1); });
    var next = el('button', null, 'next \u203a');
    next.type = 'button';
    next.disabled = state.page >= pages;
    next.addEventListener('click', function () { go(state.page + 1); });
    nav.appendChild(previous);
    nav.appendChild(el('span', 'page-info', 'page ' + state.page + ' of ' + pages));
    nav.appendChild(next);
  }

  function go(page) {
    state.page = page;
    render();
    document.getElementById('findings-section').scrollIntoView();
  }

  function render() {
    var shown = order.filter(matches);
    var pages = Math.max(1, Math.ceil(shown.length / PAGE_SIZE));
    if (state.page > pages) state.page = pages;
    var list = document.getElementById('findings');
    list.textContent = '';
    var model = -1, subsystem = null;
    var fragment = document.createDocumentFragment();
    shown.slice((state.page - 1) * PAGE_SIZE, state.page * PAGE_SIZE).forEach(function (i) {
      var f = findings[i];
      if (f[KEYS.model] !== model) {
        model = f[KEYS.model];
        subsystem = null;
        fragment.appendChild(el('h3', 'model', models[model].file + (models[model].name ? ' \u2014 ' + models[model].name : '')));
      }
      if (f[KEYS.subsystem] !== subsystem) {
        subsystem = f[KEYS.subsystem];
        fragment.appendChild(el('h4', 'subsystem', subsystem));
      }
      fragment.appendChild(renderFinding(i));
    });
    if (!shown.length) fragment.appendChild(el('p', 'none', findings.length ? 'No finding matches the filter.' : 'No findings.'));
    list.appendChild(fragment);
    document.getElementById('shown-count').textContent = String(shown.length);
    renderPager(document.getElementById('pager-top'), pages);
    renderPager(document.getElementById('pager-bottom'), pages);
    document.body.dataset.page = String(state.page);
    document.body.dataset.pages = String(pages);
    writeLocation();
  }

  var ruleFilter = document.getElementById('rule-filter');
  var textFilter = document.getElementById('text-filter');
  var seen = {};
  rules.forEach(function (r) {
    if (r.guideline && !seen[r.guideline]) {
      seen[r.guideline] = true;
      ruleFilter.appendChild(el('option', null, r.guideline + ' (all rules)')).value = r.guideline;
    }
  });
  rules.slice().sort(function (a, b) { return a.id < b.id ? -1 : a.id > b.id ? 1 : 0; }).forEach(function (r) {
    if (!seen[r.id]) ruleFilter.appendChild(el('option', null, r.id + (r.summary ? ' \u2014 ' + r.summary : ''))).value = r.id;
  });

  function fromLocation() {
    readLocation();
    if (state.rule && !Array.prototype.some.call(ruleFilter.options, function (o) { return o.value === state.rule; }))
      ruleFilter.appendChild(el('option', null, state.rule)).value = state.rule;
    ruleFilter.value = state.rule;
    textFilter.value = state.q;
    render();
  }

  ruleFilter.addEventListener('change', function () { state.rule = ruleFilter.value; state.page = 1; render(); });
  var typing = null;
  textFilter.addEventListener('input', function () {
    clearTimeout(typing);
    typing = setTimeout(function () { state.q = textFilter.value; state.page = 1; render(); }, 120);
  });
  document.querySelectorAll('[data-rule]').forEach(function (node) {
    if (node.closest('#findings')) return;
    node.addEventListener('click', function (event) {
      event.preventDefault();
      state.rule = node.getAttribute('data-rule');
      state.page = 1;
      ruleFilter.value = state.rule;
      render();
      document.getElementById('findings-section').scrollIntoView();
    });
  });
  window.addEventListener('hashchange', fromLocation);

  fromLocation();
  document.body.dataset.ready = '1';
})();
