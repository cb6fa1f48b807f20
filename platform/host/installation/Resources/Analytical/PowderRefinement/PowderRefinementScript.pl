#!perl
# Powder refinement on the server: the model of the job's task refined against the experimental
# pattern named below, with the settings of the job's state. The client writes the pattern's path
# where the placeholder stands; the server reads the input file of that name.
use strict;
use warnings;

my $experiment = "%%EXPERIMENT_URL%%";
my $task = Task->Current();
my $results = $task->Refine(Pattern => Documents->Import($experiment));
$results->Save();
