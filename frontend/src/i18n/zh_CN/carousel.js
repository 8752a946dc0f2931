// Namespace "carousel": the seven cards of the landing page's issues carousel.
export default [
  { text: '一紧张就大脑空白，明明准备过的内容，到了面试时一句也想不起来。', author: '应届毕业生 · 小林' },
  { text: '面试官的问题太长，听到后半句就忘了前半句到底在问什么。', author: 'Java 开发 · 王先生' },
  { text: '行为面试不知道怎么组织答案，说着说着就跑题了，自己都听不下去。', author: '产品经理 · 陈女士' },
  { text: '技术细节总是记不清，现场写代码时偏偏卡在最关键的那一步。', author: '前端开发 · 赵同学' },
  { text: '英文面试听不太清口音，每次回答都慢半拍，越急越说不好。', author: '市场营销 · 周女士' },
  { text: '投了几十份简历，好不容易约到面试，却一次次止步于二面。', author: '财务会计 · 刘女士' },
  { text: '面完没有人帮我复盘，根本不知道自己到底哪里答得不好。', author: '化工工程师 · 孙先生' },
]
