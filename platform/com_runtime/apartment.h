#pragma once
// Inside the COM runtime only: whether the calling thread is in an apartment.

bool CoIsThreadInitialized();
