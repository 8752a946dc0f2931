// Namespace "carousel": the seven cards of the landing page's issues carousel.
export default [
  { text: 'My mind goes blank when I am nervous, even on things I prepared for.', author: 'Graduate · Lin' },
  { text: 'The questions are so long that I forget the start by the time they end.', author: 'Java developer · Wang' },
  { text: 'In behavioural interviews I never know how to structure an answer and I drift off topic.', author: 'Product manager · Chen' },
  { text: 'I forget technical details and always get stuck on the key step of live coding.', author: 'Front-end developer · Zhao' },
  { text: 'I struggle with accents in English interviews and always answer half a beat late.', author: 'Marketing · Zhou' },
  { text: 'I sent dozens of applications, got interviews, and still stopped at the second round.', author: 'Accountant · Liu' },
  { text: 'Nobody reviews my interviews with me, so I never learn what went wrong.', author: 'Chemical engineer · Sun' },
]
