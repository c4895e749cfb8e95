#pragma once
// Registers the compiled-in SQL statement folders (":/sql/..."); safe to call
// any number of times from the persistence classes' constructors.

void initPersistenceSqlResources();
