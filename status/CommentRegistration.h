#pragma once
// The comment and notice classes of the status folder: the notice list's cells, the comment card, the class
// comment list and its cells.
void registerCommentClasses();
