// The translation unit that builds the test files' precompiled GoogleTest headers.
