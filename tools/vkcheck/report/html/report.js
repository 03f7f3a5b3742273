// Renders the findings of a vkcheck HTML report a page at a time. Every
// text from the data goes into the page as text, never as markup, with its
// control and bidirectional characters shown as the text report shows them,
// so that no name can hide or reorder what stands around it.
(function () {
  'use strict';
  var PAGE_SIZE = 100;
  var data = JSON.parse(document.getElementById('report-data').textContent);
  var findings = data.findings;
  var rules = data.rules;
  var models = data.models;
  var docs = data.docs || {};

  // Grouped by model, then subsystem; walk order inside a group.
  var order = findings.map(function (_, i) { return i; });
  order.sort(function (a, b) {
    var fa = findings[a], fb = findings[b];
    if (fa.m !== fb.m) return fa.m - fb.m;
    if (fa.s !== fb.s) return fa.s < fb.s ? -1 : 1;
    return a - b;
  });

  var haystacks = null;  // lower-case search texts, made on the first text filter
  function haystack(i) {
    if (!haystacks) haystacks = new Array(findings.length);
    var text = haystacks[i];
    if (text === undefined) {
      var f = findings[i], r = rules[f.r];
      text = [f.p, f.d, f.t, f.a, r.id, r.guideline, models[f.m].file].join('\n').toLowerCase();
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
      var r = rules[f.r];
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
    var f = findings[i], r = rules[f.r];
    var card = el('article', 'finding');
    card.dataset.rule = r.id;
    var head = el('div', 'head');
    head.appendChild(el('span', 'path', f.p));
    if (f.l) head.appendChild(el('span', 'line', models[f.m].file + ':' + f.l[0] + ':' + f.l[1]));
    head.appendChild(el('span', 'rule', r.id));
    if (r.guideline && r.guideline !== r.id) head.appendChild(el('span', 'id', r.guideline));
    card.appendChild(head);
    card.appendChild(el('p', 'description', f.d));
    if (f.t) card.appendChild(el('p', 'status', f.t));
    if (f.a) card.appendChild(el('p', 'action', f.a));
    var more = el('details');
    more.appendChild(el('summary', null, 'Diagnostic and help'));
    var list = el('ul', 'diagnostic');
    f.g.forEach(function (line) {
      var item = el('li', line[0] ? 'cause' : 'message', (line[0] ? 'Cause: ' : '') + line[1]);
      item.style.marginLeft = (line[0] * 14) + 'px';
      list.appendChild(item);
    });
    if (!f.g.length) list.appendChild(el('li', 'none', 'no diagnostic'));
    more.appendChild(list);
    var help = el('p', 'help');
    help.appendChild(document.createTextNode(shown('Help: ' + (f.h ? f.h[0] + ' / ' + f.h[1] : 'none') + ' ')));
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
      if (f.m !== model) {
        model = f.m;
        subsystem = null;
        fragment.appendChild(el('h3', 'model', models[model].file + (models[model].name ? ' \u2014 ' + models[model].name : '')));
      }
      if (f.s !== subsystem) {
        subsystem = f.s;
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
