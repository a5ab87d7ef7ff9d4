// Shared by the browser tests: a tally of named checks printed as "ok" or
// "FAIL" lines, and polling a page until a condition holds.

let passed = 0;
let failed = 0;

export function check(condition, what, detail = "") {
  if (condition) {
    passed++;
    console.log(`ok    ${what}`);
  } else {
    failed++;
    console.log(`FAIL  ${what}${detail ? `: ${detail}` : ""}`);
  }
  return condition;
}

// Prints the tally and ends the process: status 0 when every check passed.
export function finishChecks() {
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls |probe| in the page until it returns a truthy value. On a timeout
// the error names |what|, with what |describe| (a page function, if given)
// says of the page then.
export async function waitFor(page, probe, arg, what, timeoutMs = 30000,
                              describe = null) {
  const start = Date.now();
  for (;;) {
    const value = await page.evaluate(probe, arg);
    if (value) return value;
    if (Date.now() - start > timeoutMs) {
      const state = describe ? ` (${await page.evaluate(describe)})` : "";
      throw new Error(`timed out after ${timeoutMs} ms waiting for ` +
                      `${what}${state}`);
    }
    await sleep(50);
  }
}
