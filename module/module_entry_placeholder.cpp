// The module's sources live in frame/, diffraction/ and indexing/.
