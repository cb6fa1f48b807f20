// Pure numerics of the stand-in server library; the sources are listed beside this file.
