#pragma once

// The seed for this run's random draws (ofRandom, particle emission): the
// setting TAVO_RANDOM_SEED when it holds a whole number from 0 to 4294967295,
// so runs can be repeated; otherwise one made from the clock and the process
// id, so no two launches scatter alike. A setting that is no such number is
// named on standard error and the clock's seed is used.
unsigned startupRandomSeed();
