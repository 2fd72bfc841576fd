// The example programs the page offers: each is a set of files, the first
// the one that runs (its main function). Shared by the page and its test.
"use strict";
const QN_EXAMPLES = [
  {
    name: "Hello",
    files: {
      "main.qn": `// The example host's default program.
#plugin "libqnmath.so"

str greeting = "Hello";

num fib(num n) {
  if (n < 2) {
    return n;
  }
  return fib(n - 1) + fib(n - 2);
}

void main() {
  print(greeting, ", world");
  num i = 0;
  while (i < 10) {
    print("fib(", i, ") = ", fib(i));
    i = i + 1;
  }
  print("sqrt(2) = ", sqrt(2));
}
`,
    },
  },
  {
    name: "Two files (#include)",
    files: {
      "main.qn": `#include "util.qn"
num limit = 5;

void main() {
  num i = 0;
  while (i < limit) {
    print(i, " squared is ", square(i));
    i = i + 1;
  }
  print(greeting);
}
`,
      "util.qn": `str greeting = "done";

num square(num n) {
  return n * n;
}
`,
    },
  },
  {
    name: "An error in an included file",
    files: {
      "main.qn": `#include "broken.qn"

void main() {
  print("never printed");
}
`,
      "broken.qn": `num fine = 2;

num oops = missing;
`,
    },
  },
  {
    name: "Endless loop (press Stop)",
    files: {
      "main.qn": `void main() {
  num i = 0;
  while (1) {
    i = i + 1;
  }
}
`,
    },
  },
];
if (typeof module === "object") module.exports = QN_EXAMPLES;
