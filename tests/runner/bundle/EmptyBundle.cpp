// A bundle library with resources but no code: the runner must refuse it
// from its manifest alone.
