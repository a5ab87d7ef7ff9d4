// Shared by the page tests: the small windows a page must fit (phones
// upright and on their side) and a probe that finds what of a page leaves
// the window or cannot be reached there.

// [width, height] of each window tried.
export const kSmallWindows = [[360, 640], [390, 844], [640, 360], [568, 320]];

// Runs in the page. |groups| are {box, items, reach}: the element |box|
// must lie inside the window and not overflow sideways; each element of it
// matching |items|, once scrolled into view within the box (as a user
// scrolls the box), must lie inside the box and the window and, when
// |reach|, be what a tap at its centre hits. |apart| lists pairs of
// selectors whose elements must not overlap. Returns the problems found,
// each a sentence.
function findLayoutProblems({groups, apart}) {
  const problems = [];
  const view = {left: 0, top: 0, right: innerWidth, bottom: innerHeight};
  const slack = 0.5;
  const inside = (r, outer) => r.left >= outer.left - slack &&
    r.top >= outer.top - slack && r.right <= outer.right + slack &&
    r.bottom <= outer.bottom + slack;
  const where = (r) => `(${Math.round(r.left)},${Math.round(r.top)})-` +
    `(${Math.round(r.right)},${Math.round(r.bottom)})`;
  const name = (e) => e.id ? `#${e.id}` :
    `${e.tagName.toLowerCase()} "${e.textContent.trim().slice(0, 24)}"`;
  const size = `${innerWidth}x${innerHeight}`;
  for (const {box: selector, items, reach} of groups) {
    const box = document.querySelector(selector);
    if (!box || box.getClientRects().length === 0) {
      problems.push(`${selector} is not shown`);
      continue;
    }
    const boxRect = box.getBoundingClientRect();
    if (!inside(boxRect, view)) {
      problems.push(`${selector} ${where(boxRect)} leaves the ${size} window`);
    }
    if (box.scrollWidth > box.clientWidth + 1) {
      problems.push(`${selector} overflows sideways (${box.scrollWidth} ` +
                    `px of content in ${box.clientWidth} px)`);
    }
    for (const item of box.querySelectorAll(items)) {
      if (item.getClientRects().length === 0) continue;  // not shown
      item.scrollIntoView({block: "nearest", inline: "nearest"});
      const r = item.getBoundingClientRect();
      if (!inside(r, boxRect) || !inside(r, view)) {
        problems.push(`${name(item)} ${where(r)} lies outside ${selector} ` +
                      `${where(boxRect)} or the ${size} window`);
        continue;
      }
      if (!reach) continue;
      const hit = document.elementFromPoint((r.left + r.right) / 2,
                                            (r.top + r.bottom) / 2);
      if (!hit || !(item.contains(hit) || hit.contains(item))) {
        problems.push(`a tap on ${name(item)} hits ` +
                      `${hit ? name(hit) : "nothing"}`);
      }
    }
  }
  for (const [a, b] of apart) {
    const ea = document.querySelector(a);
    const eb = document.querySelector(b);
    if (!ea || !eb) continue;
    const ra = ea.getBoundingClientRect();
    const rb = eb.getBoundingClientRect();
    if (ra.left < rb.right && rb.left < ra.right && ra.top < rb.bottom &&
        rb.top < ra.bottom) {
      problems.push(`${a} ${where(ra)} overlaps ${b} ${where(rb)}`);
    }
  }
  // Only the boxes scroll: the page itself cannot (its overflow is hidden).
  if (scrollX !== 0 || scrollY !== 0) {
    problems.push(`the page scrolled to (${scrollX},${scrollY}) to show ` +
                  "its controls");
  }
  return problems;
}

// The problems findLayoutProblems finds in |page| now.
export function layoutProblems(page, groups, apart = []) {
  return page.evaluate(findLayoutProblems, {groups, apart});
}
